// SPDX-License-Identifier: Apache-2.0
import { describe, expect, it } from 'vitest';

import { addressSortKey, toDeviceRow } from '../../src/lib/deviceRow';

// A record as a scan sends it: the replies whole, and the program's reading of them.
const kFullRecord = {
  ip: '192.168.1.20',
  type: 'kr5',
  temperature: 71.5,
  uptime: 3600,
  stats: { STATS: [{ Type: 'KR5 Pro', 'GHS 5s': '91000.00' }] },
  summary: { SUMMARY: [{ 'MHS 5m': 1, 'MHS 5s': 2 }] },
  reading: {
    hashRate5s: 91_000_000_000_000,
    hashRateAverage: 90_000_000_000_000,
    temperature: 71.5,
    uptime: 3600,
    name: 'KR5 Pro S1',
    model: 'S1',
    pools: [
      { url: 'stratum+tcp://a:3333', status: 'Alive' },
      { url: 'stratum+tcp://b:3333', status: 'Dead' },
      { url: 'stratum+tcp://c:3333', status: '' },
    ],
    from: { hashRate5s: 'STATS[0].GHS 5s', hashRateAverage: 'SUMMARY[0].MHS 5m' },
  },
};

describe('toDeviceRow', () => {
  it('takes the address, family and login from the record and the rest from its reading', () => {
    expect(toDeviceRow({ ...kFullRecord, defaultPassword: true })).toEqual({
      key: '192.168.1.20',
      ip: '192.168.1.20',
      name: 'KR5 Pro S1',
      pools: ['stratum+tcp://a:3333', 'stratum+tcp://b:3333', 'stratum+tcp://c:3333'],
      poolStatus: ['Alive', 'Dead', ''],
      average: 90_000_000,
      realtime: 91_000_000,
      temperature: 71.5,
      type: 'kr5',
      uptime: 3600,
      defaultPassword: true,
    });
  });

  it.each<[string, unknown, Partial<ReturnType<typeof toDeviceRow>>]>([
    [
      'a record without a reading (its replies are not read by the page)',
      { ip: '10.0.0.5', type: 'krx', temperature: 60, summary: { SUMMARY: [{ 'MHS 5s': 5 }] } },
      { key: '10.0.0.5', ip: '10.0.0.5', name: ' ', pools: [undefined, undefined, undefined], average: undefined, realtime: undefined, temperature: undefined, uptime: undefined },
    ],
    [
      'null rates, temperature and uptime',
      { ...kFullRecord, reading: { ...kFullRecord.reading, hashRate5s: null, hashRateAverage: null, temperature: null, uptime: null } },
      { average: undefined, realtime: undefined, temperature: undefined, uptime: undefined },
    ],
    ['a rate of 0', { ...kFullRecord, reading: { ...kFullRecord.reading, hashRate5s: 0 } }, { realtime: 0 }],
    [
      'one pool',
      { ...kFullRecord, reading: { ...kFullRecord.reading, pools: [{ url: 'x', status: 'Alive' }] } },
      { pools: ['x', undefined, undefined], poolStatus: ['Alive', undefined, undefined] },
    ],
    ['pools that are not a list', { ...kFullRecord, reading: { ...kFullRecord.reading, pools: 'none' } }, { pools: [undefined, undefined, undefined] }],
    ['a record that is not an object', 'nonsense', { key: undefined, ip: undefined, name: ' ' }],
    ['a defaultPassword that is not true', { ...kFullRecord, defaultPassword: 'yes' }, { defaultPassword: undefined }],
  ])('leaves missing values missing for %s', (_, record, expected) => {
    expect(toDeviceRow(record)).toMatchObject(expected);
  });
});

describe('addressSortKey', () => {
  it.each([
    ['192.168.1.9', 19216819],
    ['192.168.1.10', 192168110],
    ['192.168.1.200', 1921681200],
    ['192.168.2.1', 19216821],
    [undefined, 0],
  ])('%s has the key %d', (ip, key) => {
    expect(addressSortKey(ip)).toBe(key);
  });

  it('orders within a /24 by address, and across networks by the digits', () => {
    const sorted = ['192.168.1.200', '192.168.1.10', '192.168.2.1', '192.168.1.9'].sort((a, b) => addressSortKey(a) - addressSortKey(b));
    expect(sorted).toEqual(['192.168.1.9', '192.168.2.1', '192.168.1.10', '192.168.1.200']);
  });
});
