// How the device table shows the rows: the filter and the sort column, and the rows shown that
// follow from them. The rows shown are worked out once per change of their inputs and shared by
// the table, the statistics line and the export.
import { useMemo } from 'react';
import { create } from 'zustand';
import { useShallow } from 'zustand/react/shallow';

import { isRowOffline, useOffline } from '../../app/offlineSet';
import { usePageState, type StatusList } from '../../app/pageState';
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
  sort: Sort | null;
}

function computeShown({ devices, statusList, poolChecks, offline, limits, filter, sort }: ShownInputs): readonly DeviceRow[] {
  let rows = devices;
  if (isFilterOn(filter)) {
    const matches = deviceMatcher(filter, limits);
    rows = rows.filter((row) =>
      row.ip === undefined
        ? matches(row, undefined)
        : matches(row, statusList?.[row.ip], poolChecks?.[row.ip]?.outcome, offline !== null && isRowOffline(row, offline)),
    );
  }
  if (sort) {
    const compare = kCompare[sort.key];
    // A stable sort of a copy: rows that compare equal keep their arrival order.
    rows = [...rows].sort(sort.order === 'ascend' ? compare : (a, b) => compare(b, a));
  }
  return rows;
}

let lastInputs: ShownInputs | null = null;
let lastShown: readonly DeviceRow[] = [];

function sameInputs(a: ShownInputs, b: ShownInputs): boolean {
  return (
    a.devices === b.devices &&
    a.statusList === b.statusList &&
    a.poolChecks === b.poolChecks &&
    a.offline === b.offline &&
    a.filter === b.filter &&
    a.sort === b.sort &&
    a.limits.hashRateLower === b.limits.hashRateLower &&
    a.limits.temperatureLower === b.limits.temperatureLower &&
    a.limits.temperatureUpper === b.limits.temperatureUpper
  );
}

// The rows shown, in the table's order, for the given state.
export function shownRowsOf(inputs: ShownInputs): readonly DeviceRow[] {
  if (lastInputs === null || !sameInputs(lastInputs, inputs)) {
    lastShown = computeShown(inputs);
    lastInputs = inputs;
  }
  return lastShown;
}

export function useLimits(): Limits {
  return useSetting(
    useShallow((s) => ({ hashRateLower: s.hashRateLower, temperatureLower: s.temperatureLower, temperatureUpper: s.temperatureUpper })),
  );
}

// The rows shown for the given rows: the table passes its own (deferred) copy of the page's rows,
// the statistics line and the toolbar the page's rows themselves.
export function useShownRowsOf(devices: readonly DeviceRow[]): readonly DeviceRow[] {
  const { filter, sort } = useTableView(useShallow((s) => ({ filter: s.filter, sort: s.sort })));
  const statusList = usePageState((s) => (filterReadsStatus(filter) ? s.statusList : null));
  const poolChecks = usePoolChecks((s) => (filterReadsPoolChecks(filter) ? s.checks : null));
  const offline = useOffline((s) => (filterReadsOffline(filter) ? s.offline : null));
  const limits = useLimits();
  // Kept per component: the table's deferred rows and the page's rows differ while the table
  // catches up, and the shared cache holds only the last of them.
  return useMemo(
    () => shownRowsOf({ devices, statusList, poolChecks, offline, limits, filter, sort }),
    [devices, statusList, poolChecks, offline, limits, filter, sort],
  );
}

export function useShownRows(): readonly DeviceRow[] {
  return useShownRowsOf(usePageState((s) => s.devices));
}

// The same rows, read at the moment of an operator's click (the export).
export function currentShownRows(): readonly DeviceRow[] {
  const { filter, sort } = useTableView.getState();
  const { devices, statusList } = usePageState.getState();
  const { hashRateLower, temperatureLower, temperatureUpper } = useSetting.getState();
  return shownRowsOf({
    devices,
    statusList: filterReadsStatus(filter) ? statusList : null,
    poolChecks: filterReadsPoolChecks(filter) ? usePoolChecks.getState().checks : null,
    offline: filterReadsOffline(filter) ? useOffline.getState().offline : null,
    limits: { hashRateLower, temperatureLower, temperatureUpper },
    filter,
    sort,
  });
}
