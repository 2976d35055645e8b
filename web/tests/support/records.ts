// SPDX-License-Identifier: Apache-2.0
// Device records as the program sends them: the address, the family and more members of the
// record, and the reading the program made of the machine (hash rates in H/s).
export interface Reading {
  hashRate5s: number | null;
  hashRateAverage: number | null;
  temperature: number | null;
  uptime: number | null;
  name: string;
  pools: { url: string; status: string }[];
}

const kNoReading: Reading = { hashRate5s: null, hashRateAverage: null, temperature: null, uptime: null, name: ' ', pools: [] };

export function scanRecord(ip: string, reading: Partial<Reading> = {}, members: Record<string, unknown> = {}) {
  return { ip, type: 'kr5', ...members, reading: { ...kNoReading, ...reading } };
}
