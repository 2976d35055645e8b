// SPDX-License-Identifier: Apache-2.0
// The device table under the statistics line: every found machine in one virtual list (only the
// rows in view are drawn), sortable, selectable, with alarm colours and the action status of
// each address; a row whose machine did not answer its last refresh is greyed. A row's Name opens
// the machine's drawer. It fills the rest of the window and scrolls inside its own area.
// New rows from the wire reach the table as a deferred value: the statistics line shows them at
// once, and the table draws them in the background, in slices that give way to the operator's
// scrolling and clicks; rows that arrive while it draws are taken into the same drawing. A sort,
// a filter, a selection, and the first rows of an empty table are drawn at once.
import { Table, type TableColumnsType, type TableProps } from 'antd';
import { memo, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { isRowOffline, useOffline } from '../../app/offlineSet';
import { usePageState } from '../../app/pageState';
import { AddressLink } from '../../lib/AddressLink';
import { isHashRateAlarm, isTemperatureAlarm } from '../../lib/alarms';
import { temperatureText } from '../../lib/cellText';
import { shownText, type DeviceRow } from '../../lib/deviceRow';
import { HashRate } from '../../lib/hashRate';
import { DefaultPasswordTag } from './DefaultPasswordTag';
import type { Limits } from './deviceFilter';
import { NameLink } from './NameLink';
import { OfflineTag } from './OfflineTag';
import { PoolCheckTag } from './PoolCheckTag';
import { SparkLine } from './SparkLine';
import { StatusCell } from './StatusCell';
import { TableToolbar } from './TableToolbar';
import { useLimits, useShownRowsOf, useTableView, type Sort, type SortKey } from './tableView';
import { useAreaSize } from './useAreaSize';

const kWidths = {
  selection: 32,
  ip: 150,
  name: 130,
  average: 180,
  trend: 76,
  realtime: 180,
  temperature: 130,
  uptime: 100,
  status: 100,
};
// The narrowest page (1,366 pixels) keeps the table without sideways scrolling.
const kMinPoolsWidth = 240;
const kMinTableWidth = Object.values(kWidths).reduce((sum, width) => sum + width, kMinPoolsWidth);
// Until the area is measured (and in tests without layout).
const kFallbackArea = { width: kMinTableWidth, height: 600 };
const kFallbackHeaderHeight = 47;

function alarmClass(alarm: boolean): string | undefined {
  return alarm ? 'alarm' : undefined;
}

function sorted(key: SortKey, sort: Sort | null) {
  return { key, dataIndex: key, sorter: true, sortOrder: sort?.key === key ? sort.order : null };
}

function deviceColumns(limits: Limits, sort: Sort | null): TableColumnsType<DeviceRow> {
  return [
    {
      ...sorted('ip', sort),
      title: 'IP',
      fixed: 'left',
      width: kWidths.ip,
      render: (ip: string | undefined, row: DeviceRow) =>
        ip === undefined ? null : (
          <>
            <AddressLink ip={ip} />
            <PoolCheckTag ip={ip} />
            <OfflineTag ip={ip} />
            {row.defaultPassword && <DefaultPasswordTag />}
          </>
        ),
    },
    {
      title: 'Name',
      dataIndex: 'name',
      key: 'name',
      width: kWidths.name,
      render: (name: string, row: DeviceRow) => (row.ip === undefined ? name : <NameLink ip={row.ip} name={name} />),
    },
    {
      ...sorted('average', sort),
      title: 'Average HashRate',
      width: kWidths.average,
      render: (value: unknown) => <span className={alarmClass(isHashRateAlarm(value, limits))}>{HashRate(value)}</span>,
    },
    {
      title: 'Trend',
      key: 'trend',
      width: kWidths.trend,
      render: (_: unknown, row: DeviceRow) => (row.ip === undefined ? null : <SparkLine ip={row.ip} />),
    },
    {
      ...sorted('realtime', sort),
      title: 'Realtime HashRate',
      width: kWidths.realtime,
      render: (value: unknown) => HashRate(value),
    },
    {
      ...sorted('temperature', sort),
      title: 'Temperature',
      width: kWidths.temperature,
      render: (value: unknown) => (
        <span className={alarmClass(isTemperatureAlarm(value, limits))}>{temperatureText(value)}</span>
      ),
    },
    {
      // No width: it takes what the other columns leave.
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
      ...sorted('uptime', sort),
      title: 'Uptime',
      width: kWidths.uptime,
      render: (value: unknown) => shownText(value),
    },
    {
      title: 'Status',
      key: 'status',
      fixed: 'right',
      width: kWidths.status,
      render: (_: unknown, row: DeviceRow) => <StatusCell ip={row.ip} />,
    },
  ];
}

const rowKey = (row: DeviceRow) => row.key ?? '';

// Rows that the filter hides leave the selection: an action never reaches a machine the operator
// cannot see.
function useSelectionWithinShown(shown: readonly DeviceRow[]): void {
  const selectedRows = usePageState((s) => s.selectedRows);
  const setSelection = usePageState((s) => s.setSelection);
  useEffect(() => {
    if (selectedRows.length === 0) return;
    const shownByKey = new Map(shown.map((row) => [rowKey(row), row]));
    if (selectedRows.every((key) => shownByKey.has(key))) return;
    const kept = selectedRows.filter((key) => shownByKey.has(key));
    setSelection(
      kept,
      kept.map((key) => shownByKey.get(key)!),
    );
  }, [shown, selectedRows, setSelection]);
}

type GridProps = Required<
  Pick<TableProps<DeviceRow>, 'columns' | 'dataSource' | 'scroll' | 'rowSelection' | 'onChange'>
> &
  Pick<TableProps<DeviceRow>, 'rowClassName'>;

// Drawn again only when one of its props changes: any drawing of the table draws every row in
// view again. For the same reason the components in its cells are memoised on their own props.
const DeviceGrid = memo(function DeviceGrid(props: GridProps) {
  return <Table<DeviceRow> virtual size="middle" rowKey={rowKey} pagination={false} {...props} />;
});

export function DeviceTable() {
  const devices = usePageState((s) => s.devices);
  const deferred = useDeferredValue(devices);
  // An empty table takes its first rows at once: they are the rows in view, and a drawing in
  // slices would show them frames later than the statistics line.
  const shown = useShownRowsOf(deferred.length === 0 ? devices : deferred);
  const selectedRows = usePageState((s) => s.selectedRows);
  const setSelection = usePageState((s) => s.setSelection);
  const sort = useTableView((s) => s.sort);
  const setSort = useTableView((s) => s.setSort);
  const limits = useLimits();
  const offline = useOffline((s) => s.offline);
  const area = useRef<HTMLDivElement>(null);
  const size = useAreaSize(area, kFallbackArea);
  const [headerHeight, setHeaderHeight] = useState(kFallbackHeaderHeight);
  useSelectionWithinShown(shown);

  const columns = useMemo(() => deviceColumns(limits, sort), [limits, sort]);
  // The header's height is read when the area or the columns change, not at every drawing: the
  // read makes the browser lay the page out there and then.
  useLayoutEffect(() => {
    const measured = area.current?.querySelector<HTMLElement>('.ant-table-header')?.offsetHeight;
    if (measured) setHeaderHeight(measured);
  }, [size, columns]);

  const rowSelection = useMemo<GridProps['rowSelection']>(
    () => ({
      columnWidth: kWidths.selection,
      selectedRowKeys: selectedRows,
      onChange: (keys, rows) => setSelection(keys.map(String), rows),
    }),
    [selectedRows, setSelection],
  );
  const scroll = useMemo(
    () => ({ x: Math.max(size.width, kMinTableWidth), y: Math.max(size.height - headerHeight, 0) }),
    [size, headerHeight],
  );
  const rowClassName = useMemo(
    () => (offline.size === 0 ? undefined : (row: DeviceRow) => (isRowOffline(row, offline) ? 'device-offline' : '')),
    [offline],
  );
  const onChange = useMemo<GridProps['onChange']>(
    () => (_pagination, _filters, sorter) => {
      const only = Array.isArray(sorter) ? sorter[0] : sorter;
      setSort(only?.order ? { key: only.columnKey as SortKey, order: only.order } : null);
    },
    [setSort],
  );

  return (
    <div className="device-table">
      <TableToolbar />
      <div className="device-table-area" ref={area}>
        <DeviceGrid
          columns={columns}
          dataSource={shown as DeviceRow[]}
          scroll={scroll}
          rowSelection={rowSelection}
          rowClassName={rowClassName}
          onChange={onChange}
        />
      </div>
    </div>
  );
}
