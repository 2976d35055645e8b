import { describe, expect, it } from 'vitest';

import { addressSortKey, toDeviceRow } from '../../src/lib/deviceRow';

const kFullRecord = {
  ip: '192.168.1.20',
  type: 'kr5',
  temperature: 71.5,
  uptime: 3600,
  stats: { STATS: [{ Type: 'KR5 Pro' }, { Type: 'other' }] },
  devdetails: { DEVDETAILS: [{ Model: 'S1' }] },
  summary: { SUMMARY: [{ 'MHS 5m': 90_000_000, 'MHS 5s': 91_000_000 }] },
  pools: {
    POOLS: [
      { URL: 'stratum+tcp://a:3333', Status: 'Alive' },
      { URL: 'stratum+tcp://b:3333', Status: 'Dead' },
      { URL: 'stratum+tcp://c:3333' },
      { URL: 'd', Status: 'Dead' },
    ],
  },
};

describe('toDeviceRow', () => {
  it('takes every field from its place in the record', () => {
    expect(toDeviceRow(kFullRecord)).toEqual({
      key: '192.168.1.20',
      ip: '192.168.1.20',
      name: 'KR5 Pro S1',
      pools: ['stratum+tcp://a:3333', 'stratum+tcp://b:3333', 'stratum+tcp://c:3333'],
      poolStatus: ['Alive', 'Dead', undefined],
      average: 90_000_000,
      realtime: 91_000_000,
      temperature: 71.5,
      type: 'kr5',
      uptime: 3600,
    });
  });

  it.each<[string, unknown, Partial<ReturnType<typeof toDeviceRow>>]>([
    [
      'a record with only ip and type',
      { ip: '10.0.0.5', type: 'krx' },
      { key: '10.0.0.5', ip: '10.0.0.5', name: ' ', pools: [undefined, undefined, undefined], average: undefined, temperature: undefined, uptime: undefined },
    ],
    ['a record without devdetails', { ...kFullRecord, devdetails: undefined }, { name: 'KR5 Pro ' }],
    ['empty STATS', { ...kFullRecord, stats: { STATS: [] } }, { name: ' S1' }],
    ['null temperature and uptime', { ...kFullRecord, temperature: null, uptime: null }, { temperature: null, uptime: null }],
    [
      'one pool',
      { ...kFullRecord, pools: { POOLS: [{ URL: 'x', Status: 'Alive' }] } },
      { pools: ['x', undefined, undefined], poolStatus: ['Alive', undefined, undefined] },
    ],
    ['a summary that is not a list', { ...kFullRecord, summary: { SUMMARY: 'down' } }, { average: undefined, realtime: undefined }],
    ['a record that is not an object', 'nonsense', { key: undefined, ip: undefined, name: ' ' }],
    ['a machine on the factory pair', { ...kFullRecord, defaultPassword: true }, { defaultPassword: true }],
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
