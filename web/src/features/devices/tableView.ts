// SPDX-License-Identifier: Apache-2.0
// How the device table shows the rows: the filter and the sort column, and the rows shown that
// follow from them. Each reader works them out once per change of what it reads: the table the
// rows in order, the statistics line and the export button only how many pass the filter, the
// export the rows at its click.
import { useMemo } from 'react';
import { create } from 'zustand';
import { useShallow } from 'zustand/react/shallow';

import { isRowOffline, useOffline } from '../../app/offlineSet';
import { usePageState } from '../../app/pageState';
import type { StatusList } from '../../lib/actionStatus';
import { usePoolChecks, type PoolChecks } from '../../app/poolCheckState';
import { useSetting } from '../../app/setting';
import {
  deviceMatcher,
  filterReadsOffline,
  filterReadsPoolChecks,
  filterReadsStatus,
  isFilterOn,
  type DeviceFilter,
  type Limits,
  type QuickFilter,
} from './deviceFilter';
import { addressSortKey, numberOrZero, type DeviceRow } from '../../lib/deviceRow';

export type SortKey = 'ip' | 'average' | 'realtime' | 'temperature' | 'uptime';
export interface Sort {
  key: SortKey;
  order: 'ascend' | 'descend';
}

interface TableViewState {
  filter: DeviceFilter;
  // null: arrival order
  sort: Sort | null;
  setText: (text: string) => void;
  toggleQuick: (quick: QuickFilter) => void;
  setSort: (sort: Sort | null) => void;
}

export const kNoFilter: DeviceFilter = { text: '', quick: [] };

export const useTableView = create<TableViewState>()((set) => ({
  filter: kNoFilter,
  sort: null,
  setText: (text) => set((s) => ({ filter: { ...s.filter, text } })),
  toggleQuick: (quick) =>
    set((s) => ({
      filter: {
        ...s.filter,
        quick: s.filter.quick.includes(quick) ? s.filter.quick.filter((q) => q !== quick) : [...s.filter.quick, quick],
      },
    })),
  setSort: (sort) => set({ sort }),
}));

const kCompare: Record<SortKey, (a: DeviceRow, b: DeviceRow) => number> = {
  ip: (a, b) => addressSortKey(a.ip) - addressSortKey(b.ip),
  average: (a, b) => numberOrZero(a.average) - numberOrZero(b.average),
  realtime: (a, b) => numberOrZero(a.realtime) - numberOrZero(b.realtime),
  temperature: (a, b) => numberOrZero(a.temperature) - numberOrZero(b.temperature),
  uptime: (a, b) => numberOrZero(a.uptime) - numberOrZero(b.uptime),
};

interface ShownInputs {
  devices: readonly DeviceRow[];
  // null when the filter does not read statuses, so an action's replies leave the rows alone
  statusList: StatusList | null;
  // null when the filter does not read pool checks
  poolChecks: PoolChecks | null;
  // null when the filter does not read the offline set
  offline: ReadonlySet<string> | null;
  limits: Limits;
  filter: DeviceFilter;
}

// The rows the filter lets through, in arrival order.
function passingRows({ devices, statusList, poolChecks, offline, limits, filter }: ShownInputs): readonly DeviceRow[] {
  if (!isFilterOn(filter)) return devices;
  const matches = deviceMatcher(filter, limits);
  return devices.filter((row) =>
    row.ip === undefined
      ? matches(row, undefined)
      : matches(row, statusList?.[row.ip], poolChecks?.[row.ip]?.outcome, offline !== null && isRowOffline(row, offline)),
  );
}

// The rows shown, in the table's order.
function shownRowsOf(inputs: ShownInputs, sort: Sort | null): readonly DeviceRow[] {
  const rows = passingRows(inputs);
  if (!sort) return rows;
  const compare = kCompare[sort.key];
  // A stable sort of a copy: rows that compare equal keep their arrival order.
  return [...rows].sort(sort.order === 'ascend' ? compare : (a, b) => compare(b, a));
}

export function useLimits(): Limits {
  return useSetting(
    useShallow((s) => ({ hashRateLower: s.hashRateLower, temperatureLower: s.temperatureLower, temperatureUpper: s.temperatureUpper })),
  );
}

// What the filter reads, followed: a member the filter does not read stays null, so its changes
// redraw nothing.
function useShownInputs(devices: readonly DeviceRow[]): ShownInputs {
  const filter = useTableView((s) => s.filter);
  const statusList = usePageState((s) => (filterReadsStatus(filter) ? s.statusList : null));
  const poolChecks = usePoolChecks((s) => (filterReadsPoolChecks(filter) ? s.checks : null));
  const offline = useOffline((s) => (filterReadsOffline(filter) ? s.offline : null));
  const limits = useLimits();
  return useMemo(
    () => ({ devices, statusList, poolChecks, offline, limits, filter }),
    [devices, statusList, poolChecks, offline, limits, filter],
  );
}

// The rows shown for the given rows: the table passes its own (deferred) copy of the page's rows.
export function useShownRowsOf(devices: readonly DeviceRow[]): readonly DeviceRow[] {
  const inputs = useShownInputs(devices);
  const sort = useTableView((s) => s.sort);
  return useMemo(() => shownRowsOf(inputs, sort), [inputs, sort]);
}

// How many of the page's rows are shown: the statistics line and the export button need no order.
export function useShownCount(): number {
  const inputs = useShownInputs(usePageState((s) => s.devices));
  return useMemo(() => passingRows(inputs).length, [inputs]);
}

// The rows shown, read at the moment of an operator's click (the export).
export function currentShownRows(): readonly DeviceRow[] {
  const { filter, sort } = useTableView.getState();
  const { devices, statusList } = usePageState.getState();
  const { hashRateLower, temperatureLower, temperatureUpper } = useSetting.getState();
  return shownRowsOf(
    {
      devices,
      statusList: filterReadsStatus(filter) ? statusList : null,
      poolChecks: filterReadsPoolChecks(filter) ? usePoolChecks.getState().checks : null,
      offline: filterReadsOffline(filter) ? useOffline.getState().offline : null,
      limits: { hashRateLower, temperatureLower, temperatureUpper },
      filter,
    },
    sort,
  );
}
