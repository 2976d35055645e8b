// SPDX-License-Identifier: Apache-2.0
// The side drawer of one machine, opened from a row's Name: the machine read live (type and
// model, the pools with their state, the summary's error figures, the stats reply as key/value
// groups), its address link and the time of the read, and the trends the page has gathered.
import { ReloadOutlined } from '@ant-design/icons';
import { Alert, Button, Descriptions, Drawer, Spin, Table, type TableColumnsType } from 'antd';

import { closeMachine, useMachineDrawer } from '../../app/machineDrawerState';
import { useTrend } from '../../app/trendStore';
import { AddressLink } from '../../lib/AddressLink';
import { isPoolDown } from '../../lib/alarms';
import { temperatureText } from '../../lib/cellText';
import { shownText } from '../../lib/deviceRow';
import { HashRate } from '../../lib/hashRate';
import { machineView, type MachineView, type PoolLine } from './machineRecord';
import { clockText, TrendChart } from './TrendChart';
import { useMachineRead } from './useMachineRead';

import './machine.css';

// Only the first three pools are the machine's own; a down one among them is an alarm.
const kAlarmPools = 3;

const kPoolColumns: TableColumnsType<PoolLine & { index: number }> = [
  { title: 'URL', dataIndex: 'url', render: shownText },
  { title: 'User', dataIndex: 'user', render: shownText },
  {
    title: 'Status',
    dataIndex: 'status',
    render: (status: unknown, pool) => (
      <span className={pool.index < kAlarmPools && isPoolDown(status) ? 'alarm' : undefined}>{shownText(status)}</span>
    ),
  },
  { title: 'Accepted', dataIndex: 'accepted', render: shownText },
  { title: 'Rejected', dataIndex: 'rejected', render: shownText },
  { title: 'Stratum Active', dataIndex: 'stratumActive', render: shownText },
];

function secondsText(at: Date): string {
  return `${clockText(at.getTime())}:${String(at.getSeconds()).padStart(2, '0')}`;
}

// Why commands of the cgminer API failed: a quirk of the machine's firmware reads differently
// from an API that does not answer at all.
function CgminerErrors({ errors }: { errors: MachineView['cgminerErrors'] }) {
  if (errors.length === 0) return null;
  return (
    <Alert
      className="machine-cgminer-errors"
      type="warning"
      showIcon
      message="Some cgminer commands failed"
      description={
        <ul>
          {errors.map(([command, why]) => (
            <li key={command}>
              <b>{command}</b>: {why}
            </li>
          ))}
        </ul>
      }
    />
  );
}

function MachineDetails({ view }: { view: MachineView }) {
  return (
    <>
      <CgminerErrors errors={view.cgminerErrors} />
      <Descriptions
        size="small"
        bordered
        column={2}
        items={[
          { key: 'type', label: 'Type', children: shownText(view.type) },
          { key: 'minerType', label: 'Miner Type', children: shownText(view.minerType) },
          { key: 'model', label: 'Model', children: shownText(view.model) },
          { key: 'temperature', label: 'Temperature', children: temperatureText(view.temperature) },
          { key: 'uptime', label: 'Uptime', children: shownText(view.uptime) },
        ]}
      />
      <h4 className="machine-heading">Pools</h4>
      <Table
        className="machine-pools"
        size="small"
        pagination={false}
        rowKey="index"
        columns={kPoolColumns}
        dataSource={view.pools.map((pool, index) => ({ ...pool, index }))}
      />
      <h4 className="machine-heading">Summary</h4>
      <Descriptions
        className="machine-summary"
        size="small"
        bordered
        column={3}
        layout="vertical"
        items={[
          { key: 'hw', label: 'Hardware Errors', children: shownText(view.hardwareErrors) },
          { key: 'hwp', label: 'Device Hardware%', children: shownText(view.deviceHardware) },
          { key: 'rej', label: 'Device Rejected%', children: shownText(view.deviceRejected) },
        ]}
      />
    </>
  );
}

function MachineStats({ view }: { view: MachineView }) {
  if (view.stats.length === 0) return null;
  return (
    <section className="machine-stats">
      <h4 className="machine-heading">Stats</h4>
      {view.stats.map((group, i) => (
        <Descriptions
          key={i}
          className="machine-stats-group"
          title={group.title}
          size="small"
          bordered
          column={2}
          items={group.entries.map(([key, value]) => ({ key, label: key, children: value }))}
        />
      ))}
    </section>
  );
}

function MachineTrends({ ip }: { ip: string }) {
  const trend = useTrend(ip);
  return (
    <section className="machine-trends">
      <h4 className="machine-heading">Last 24 hours</h4>
      <TrendChart label="Average HashRate" times={trend.times} values={trend.averages} format={HashRate} />
      <TrendChart label="Temperature" times={trend.times} values={trend.temperatures} format={temperatureText} />
    </section>
  );
}

function MachineBody({ ip }: { ip: string }) {
  const { read, readAgain } = useMachineRead(ip);
  const view = read.state === 'read' ? machineView(read.record) : null;
  return (
    <div className="machine-body">
      <div className="machine-head">
        <AddressLink ip={ip} />
        {read.state !== 'reading' && <span className="machine-read-at">Read at {secondsText(read.at)}</span>}
        <Button size="small" icon={<ReloadOutlined />} disabled={read.state === 'reading'} onClick={readAgain}>
          Read again
        </Button>
      </div>
      {read.state === 'reading' && (
        <div className="machine-reading">
          <Spin /> Reading the machine
        </div>
      )}
      {read.state === 'failed' && <Alert type="error" showIcon message="The machine could not be read" description={read.reason} />}
      {view && <MachineDetails view={view} />}
      <MachineTrends ip={ip} />
      {view && <MachineStats view={view} />}
    </div>
  );
}

export function MachineDrawer() {
  const ip = useMachineDrawer((s) => s.ip);
  return (
    <Drawer title="Machine" width={720} open={ip !== null} onClose={closeMachine} destroyOnHidden>
      {ip !== null && <MachineBody key={ip} ip={ip} />}
    </Drawer>
  );
}
