// SPDX-License-Identifier: Apache-2.0
// A table row made from one device record of a scan: its address, family and login from the
// record, and everything the machine reports from the reading the program made of it ("reading":
// hash rates in H/s, name, temperature, uptime, pools). The page has no rule of its own for these:
// what the table, its totals and alarms, the trends, the filters and the CSV show is the reading,
// as the metrics show it. A missing value stays missing and the cells decide how to show it.

export interface DeviceRow {
  key?: string;
  ip?: string;
  // STATS[0].Type, a blank, the model
  name: string;
  // URL of pools 1, 2 and 3
  pools: [unknown, unknown, unknown];
  // "Status" of pools 1, 2 and 3
  poolStatus: [unknown, unknown, unknown];
  // megahashes per second; missing when the machine gives none
  average?: number;
  realtime?: number;
  // degrees Celsius
  temperature?: number;
  type?: unknown;
  // seconds
  uptime?: number;
  // The machine took the factory login pair.
  defaultPassword?: boolean;
}

type Members = Record<string, unknown>;

function membersOf(value: unknown): Members {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Members) : {};
}

function numberOf(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function megahashes(hashesPerSecond: unknown): number | undefined {
  const value = numberOf(hashesPerSecond);
  return value === undefined ? undefined : value / 1_000_000;
}

export function toDeviceRow(record: unknown): DeviceRow {
  const { ip, type, defaultPassword, reading } = membersOf(record);
  const address = typeof ip === 'string' ? ip : undefined;
  const { name, pools, hashRateAverage, hashRate5s, temperature, uptime } = membersOf(reading);
  const pool = (index: number) => (Array.isArray(pools) ? membersOf(pools[index]) : {});
  return {
    key: address,
    ip: address,
    name: typeof name === 'string' ? name : ' ',
    pools: [pool(0).url, pool(1).url, pool(2).url],
    poolStatus: [pool(0).status, pool(1).status, pool(2).status],
    average: megahashes(hashRateAverage),
    realtime: megahashes(hashRate5s),
    temperature: numberOf(temperature),
    type,
    uptime: numberOf(uptime),
    defaultPassword: defaultPassword === true ? true : undefined,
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
