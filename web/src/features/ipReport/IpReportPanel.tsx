// SPDX-License-Identifier: Apache-2.0
// The IP Report tab: after the backend forgets its last report, a dialog waits for machines to
// report, shows the latest one and lists every report since it opened and the earlier ones.
import { App, Button, Modal, Spin, Table, Tag } from 'antd';
import { useMemo, useState } from 'react';

import { AddressLink } from '../../lib/AddressLink';
import { shownText } from '../../lib/deviceRow';
import { isDottedIPv4 } from '../../lib/ipv4';
import { get, isSuccess } from '../../lib/request';
import type { KeptReport } from './reportHistory';
import { listedReports, type ListedReport } from './reportList';
import { useReportPolling } from './useReportPolling';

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

function listedIpCell(_: unknown, listed: ListedReport) {
  return (
    <>
      {ipCell(listed.report.ip)}
      {listed.sourceDiffers && (
        <Tag className="report-mark" color="warning" title={`Sent from ${shownText(listed.report.source)}`}>
          Source differs
        </Tag>
      )}
      {listed.conflict && (
        <Tag className="report-mark" color="error" title="Machines with different MACs reported this IP">
          Conflict
        </Tag>
      )}
    </>
  );
}

const member = (name: string) => (_: unknown, listed: ListedReport) => shownText(listed.report[name]);

const kListColumns = [
  { title: 'IP', key: 'ip', render: listedIpCell },
  { title: 'MAC', key: 'mac', render: member('mac') },
  { title: 'Source', key: 'source', render: member('source') },
  { title: 'Time', key: 'time', render: member('time') },
];

export function IpReportPanel() {
  const { message } = App.useApp();
  const [starting, setStarting] = useState(false);
  const [open, setOpen] = useState(false);
  const { latest, received, history } = useReportPolling(open);
  const listed = useMemo(() => listedReports(received, history), [received, history]);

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
      <Modal title="Receive IP Report" open={open} footer={null} width={800} onCancel={() => setOpen(false)}>
        <div className="report-waiting">
          <Spin size="large" />
          <div>Receiving IP Report...</div>
        </div>
        <LatestReport report={latest} />
        <Table
          className="report-history"
          size="small"
          columns={kListColumns}
          dataSource={listed}
          rowKey="key"
          rowClassName={(row) => (row.conflict ? 'report-conflict' : '')}
          pagination={{ pageSize: 5, position: ['bottomCenter'] }}
        />
      </Modal>
    </>
  );
}
