// SPDX-License-Identifier: Apache-2.0
// The filter above the device table: a text matched case-insensitively against the address, the
// name, the pool URLs and the status word, combined (AND) with the quick filters that are on.
import { kPoolCheckTags, type PoolCheckOutcome } from '../../app/poolCheckState';
import type { Settings } from '../../app/setting';
import { kActionStatus, type ActionStatus } from '../../lib/actionStatus';
import { isHashRateAlarm, isPoolAlarm, isTemperatureAlarm } from '../../lib/alarms';
import { statusWord } from '../../lib/cellText';
import { shownText, type DeviceRow } from '../../lib/deviceRow';

// The pool check outcomes that are quick filters.
const kPoolCheckFilters = ['verified', 'notApplied', 'notRead'] as const satisfies readonly PoolCheckOutcome[];
type PoolCheckFilter = (typeof kPoolCheckFilters)[number];

export type QuickFilter =
  | 'temperatureAlarm'
  | 'hashRateAlarm'
  | 'poolAlarm'
  | 'offline'
  | 'failed'
  | PoolCheckFilter
  | 'defaultPassword';

export const kQuickFilters: readonly { key: QuickFilter; label: string }[] = [
  { key: 'temperatureAlarm', label: 'Temperature Alarm' },
  { key: 'hashRateAlarm', label: 'HashRate Alarm' },
  { key: 'poolAlarm', label: 'Pool Alarm' },
  { key: 'offline', label: 'Offline' },
  { key: 'failed', label: 'Failed' },
  ...kPoolCheckFilters.map((key) => ({ key, label: kPoolCheckTags[key].label })),
  { key: 'defaultPassword', label: 'Default password' },
];

export interface DeviceFilter {
  text: string;
  quick: readonly QuickFilter[];
}

export type Limits = Pick<Settings, 'hashRateLower' | 'temperatureLower' | 'temperatureUpper'>;

export function isFilterOn(filter: DeviceFilter): boolean {
  return filter.text.trim() !== '' || filter.quick.length > 0;
}

// Whether a row's shown state depends on its action status under this filter.
export function filterReadsStatus(filter: DeviceFilter): boolean {
  return filter.text.trim() !== '' || filter.quick.includes('failed');
}

// Whether a row's shown state depends on the offline set under this filter.
export function filterReadsOffline(filter: DeviceFilter): boolean {
  return filter.quick.includes('offline');
}

// Whether a row's shown state depends on its pool check under this filter.
export function filterReadsPoolChecks(filter: DeviceFilter): boolean {
  return filter.quick.some((quick) => (kPoolCheckFilters as readonly string[]).includes(quick));
}

function quickMatches(
  quick: QuickFilter,
  row: DeviceRow,
  status: ActionStatus | undefined,
  poolCheck: PoolCheckOutcome | undefined,
  offline: boolean,
  limits: Limits,
): boolean {
  switch (quick) {
    case 'temperatureAlarm':
      return isTemperatureAlarm(row.temperature, limits);
    case 'hashRateAlarm':
      return isHashRateAlarm(row.average, limits);
    case 'poolAlarm':
      return isPoolAlarm(row.poolStatus);
    case 'offline':
      return offline;
    case 'failed':
      return status === kActionStatus.failed;
    case 'verified':
    case 'notApplied':
    case 'notRead':
      return poolCheck === quick;
    case 'defaultPassword':
      return row.defaultPassword === true;
  }
}

// A matcher for one filter: built once, then asked for every row with its action status, its
// pool check and whether it is offline.
export function deviceMatcher(
  filter: DeviceFilter,
  limits: Limits,
): (row: DeviceRow, status: ActionStatus | undefined, poolCheck?: PoolCheckOutcome, offline?: boolean) => boolean {
  const needle = filter.text.trim().toLowerCase();
  return (row, status, poolCheck, offline = false) => {
    if (!filter.quick.every((quick) => quickMatches(quick, row, status, poolCheck, offline, limits))) return false;
    if (needle === '') return true;
    const haystack = [row.ip ?? '', row.name, ...row.pools.map(shownText), statusWord(status)];
    return haystack.some((text) => text.toLowerCase().includes(needle));
  };
}
