// The device table under the tabs: every found machine in one list, sortable, selectable, with
// alarm colours and the action status of each address.
import { Table, type TableColumnsType } from 'antd';

import { usePageState } from '../../app/pageState';
import { useSetting } from '../../app/setting';
import { HashRate } from '../../lib/hashRate';
import { AddressLink } from './AddressLink';
import { isHashRateAlarm, isTemperatureAlarm } from './alarms';
import { addressSortKey, numberOrZero, shownText, type DeviceRow } from './deviceRow';
import { StatusCell } from './StatusCell';

function temperatureText(value: unknown): string {
  if (typeof value === 'number') return `${value.toFixed(2)}℃`;
  return `${value === undefined || value === null ? '0' : shownText(value)}℃`;
}

function alarmClass(alarm: boolean): string | undefined {
  return alarm ? 'alarm' : undefined;
}

function byNumber(field: 'average' | 'realtime' | 'temperature' | 'uptime') {
  return (a: DeviceRow, b: DeviceRow) => numberOrZero(a[field]) - numberOrZero(b[field]);
}

export function DeviceTable() {
  const devices = usePageState((s) => s.devices);
  const selectedRows = usePageState((s) => s.selectedRows);
  const statusList = usePageState((s) => s.statusList);
  const setSelection = usePageState((s) => s.setSelection);
  const hashRateLower = useSetting((s) => s.hashRateLower);
  const temperatureLower = useSetting((s) => s.temperatureLower);
  const temperatureUpper = useSetting((s) => s.temperatureUpper);

  const columns: TableColumnsType<DeviceRow> = [
    {
      title: 'IP',
      dataIndex: 'ip',
      key: 'ip',
      fixed: 'left',
      width: 150,
      sorter: (a, b) => addressSortKey(a.ip) - addressSortKey(b.ip),
      render: (ip: string | undefined) => (ip === undefined ? null : <AddressLink ip={ip} />),
    },
    { title: 'Name', dataIndex: 'name', key: 'name', width: 160 },
    {
      title: 'Average HashRate',
      dataIndex: 'average',
      key: 'average',
      width: 180,
      sorter: byNumber('average'),
      render: (value: unknown) => (
        <span className={alarmClass(isHashRateAlarm(value, { hashRateLower }))}>{HashRate(value)}</span>
      ),
    },
    {
      title: 'Realtime HashRate',
      dataIndex: 'realtime',
      key: 'realtime',
      width: 180,
      sorter: byNumber('realtime'),
      render: (value: unknown) => HashRate(value),
    },
    {
      title: 'Temperature',
      dataIndex: 'temperature',
      key: 'temperature',
      width: 130,
      sorter: byNumber('temperature'),
      render: (value: unknown) => (
        <span className={alarmClass(isTemperatureAlarm(value, { temperatureLower, temperatureUpper }))}>
          {temperatureText(value)}
        </span>
      ),
    },
    {
      title: 'Pools',
      dataIndex: 'pools',
      key: 'pools',
      render: (pools: DeviceRow['pools']) => (
        <div className="pool-lines">
          {pools.map((url, index) => (
            <div key={index}>{shownText(url)}</div>
          ))}
        </div>
      ),
    },
    {
      title: 'Uptime',
      dataIndex: 'uptime',
      key: 'uptime',
      width: 110,
      sorter: byNumber('uptime'),
      render: (value: unknown) => shownText(value),
    },
    {
      title: 'Status',
      key: 'status',
      fixed: 'right',
      width: 110,
      render: (_: unknown, row: DeviceRow) => <StatusCell status={row.ip === undefined ? undefined : statusList[row.ip]} />,
    },
  ];

  return (
    <div className="device-table">
      <Table<DeviceRow>
        size="middle"
        columns={columns}
        dataSource={devices}
        rowKey={(row) => row.key ?? ''}
        pagination={false}
        scroll={{ x: 'max-content' }}
        rowSelection={{
          selectedRowKeys: selectedRows,
          onChange: (keys, rows) => setSelection(keys.map(String), rows),
        }}
      />
    </div>
  );
}
