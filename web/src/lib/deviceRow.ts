// SPDX-License-Identifier: Apache-2.0
// A table row made from one device record of a scan. Members of the record may be missing at any
// depth; a missing value stays missing in the row and the cells decide how to show it.

export interface DeviceRow {
  key?: string;
  ip?: string;
  // STATS[0].Type, a blank, DEVDETAILS[0].Model
  name: string;
  // URL of pools 1, 2 and 3
  pools: [unknown, unknown, unknown];
  // "Status" of pools 1, 2 and 3
  poolStatus: [unknown, unknown, unknown];
  // megahashes per second, by the hash-rate rule below; missing when the record holds none
  average?: number;
  realtime?: number;
  // degrees Celsius
  temperature?: unknown;
  type?: unknown;
  uptime?: unknown;
  // The machine took the factory login pair.
  defaultPassword?: boolean;
}

function at(value: unknown, ...path: (string | number)[]): unknown {
  return path.reduce<unknown>(
    (inner, step) =>
      typeof inner === 'object' && inner !== null ? (inner as Record<string | number, unknown>)[step] : undefined,
    value,
  );
}

// The hash rates, in megahashes per second. Machines name them in MH/s or in GH/s, and some give
// them only in the stats reply: each rate is the first of its names (in this order) that the
// summary's first element holds as a number, else the first element of "STATS" that holds one.
type RateName = readonly [name: string, toMegahashes: number];
const kRealtimeNames: readonly RateName[] = [
  ['MHS 5s', 1],
  ['GHS 5s', 1_000],
];
const kAverageNames: readonly RateName[] = [
  ['MHS 5m', 1],
  ['MHS av', 1],
  ['GHS av', 1_000],
  ['GHS 30m', 1_000],
];

function rateIn(element: unknown, names: readonly RateName[]): number | undefined {
  for (const [name, toMegahashes] of names) {
    const value = at(element, name);
    if (typeof value === 'number' && Number.isFinite(value)) return value * toMegahashes;
  }
  return undefined;
}

function hashRate(record: unknown, names: readonly RateName[]): number | undefined {
  const fromSummary = rateIn(at(record, 'summary', 'SUMMARY', 0), names);
  if (fromSummary !== undefined) return fromSummary;
  const stats = at(record, 'stats', 'STATS');
  if (!Array.isArray(stats)) return undefined;
  for (const element of stats) {
    const rate = rateIn(element, names);
    if (rate !== undefined) return rate;
  }
  return undefined;
}

function textOrEmpty(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

export function toDeviceRow(record: unknown): DeviceRow {
  const ip = at(record, 'ip');
  const address = typeof ip === 'string' ? ip : undefined;
  const pool = (index: number, member = 'URL') => at(record, 'pools', 'POOLS', index, member);
  return {
    key: address,
    ip: address,
    name: `${textOrEmpty(at(record, 'stats', 'STATS', 0, 'Type'))} ${textOrEmpty(at(record, 'devdetails', 'DEVDETAILS', 0, 'Model'))}`,
    pools: [pool(0), pool(1), pool(2)],
    poolStatus: [pool(0, 'Status'), pool(1, 'Status'), pool(2, 'Status')],
    average: hashRate(record, kAverageNames),
    realtime: hashRate(record, kRealtimeNames),
    temperature: at(record, 'temperature'),
    type: at(record, 'type'),
    uptime: at(record, 'uptime'),
    defaultPassword: at(record, 'defaultPassword') === true ? true : undefined,
  };
}

// The address with its dots removed, read as a decimal number: in order within one /24, but
// 192.168.1.200 sorts after 192.168.2.1.
export function addressSortKey(ip: string | undefined): number {
  const key = Number((ip ?? '').replace(/\./g, ''));
  return Number.isFinite(key) ? key : 0;
}

export function numberOrZero(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function shownText(value: unknown): string {
  if (value === undefined || value === null) return '';
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}
