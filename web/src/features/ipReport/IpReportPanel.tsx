// The IP Report tab: after the backend forgets its last report, a dialog waits for machines to
// report and lists the recent reports.
import { App, Button, Modal, Spin, Table } from 'antd';
import { useState } from 'react';

import { isDottedIPv4 } from '../../lib/ipv4';
import { get, isSuccess } from '../../lib/request';
import { shownText } from '../devices/deviceRow';
import { AddressLink } from '../devices/AddressLink';
import { useReportPolling } from './useReportPolling';
import type { KeptReport } from './reportHistory';

import './ipReport.css';

// A report's "ip" is whatever the sender put there: only a dotted IPv4 address becomes a link.
function ipCell(ip: unknown) {
  if (typeof ip !== 'string' || ip === '') return null;
  return isDottedIPv4(ip) ? <AddressLink ip={ip} /> : ip;
}

function LatestReport({ report }: { report: KeptReport | null }) {
  const value = (member: string) => {
    const text = shownText(report?.[member]);
    return text === '' ? '-' : text;
  };
  return (
    <table className="report-latest">
      <tbody>
        <tr>
          <th>IP</th>
          <td>{ipCell(report?.ip) ?? '-'}</td>
        </tr>
        <tr>
          <th>MAC</th>
          <td>{value('mac')}</td>
        </tr>
        <tr>
          <th>Time</th>
          <td>{value('time')}</td>
        </tr>
      </tbody>
    </table>
  );
}

const kHistoryColumns = [
  { title: 'IP', dataIndex: 'ip', key: 'ip', render: ipCell },
  { title: 'MAC', dataIndex: 'mac', key: 'mac', render: shownText },
  { title: 'Time', dataIndex: 'time', key: 'time', render: shownText },
];

export function IpReportPanel() {
  const { message } = App.useApp();
  const [starting, setStarting] = useState(false);
  const [open, setOpen] = useState(false);
  const { latest, history } = useReportPolling(open);

  const receive = async () => {
    setStarting(true);
    try {
      const reply = await get('/api/v1/initIPReport');
      if (isSuccess(reply)) setOpen(true);
      else message.error('Something error');
    } catch {
      // Without an answer there is nothing to say.
    } finally {
      setStarting(false);
    }
  };

  return (
    <>
      <Button type="primary" loading={starting} onClick={receive}>
        Receive IP Report
      </Button>
      <Modal title="Receive IP Report" open={open} footer={null} width={640} onCancel={() => setOpen(false)}>
        <div className="report-waiting">
          <Spin size="large" />
          <div>Receiving IP Report...</div>
        </div>
        <LatestReport report={latest} />
        <Table
          className="report-history"
          size="small"
          columns={kHistoryColumns}
          dataSource={history}
          rowKey={(report) => String(report.time)}
          pagination={{ pageSize: 5, position: ['bottomCenter'] }}
        />
      </Modal>
    </>
  );
}
