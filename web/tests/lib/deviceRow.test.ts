// SPDX-License-Identifier: Apache-2.0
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

describe('hash rates', () => {
  const summary = (members: Record<string, unknown>) => ({ SUMMARY: [members] });
  const stats = (...elements: Record<string, unknown>[]) => ({ STATS: elements });

  it.each<[string, Record<string, unknown>, number | undefined, number | undefined]>([
    ['MH/s in the summary', { summary: summary({ 'MHS 5s': 91, 'MHS 5m': 90, 'MHS av': 1, 'GHS av': 2 }) }, 91, 90],
    ['the average since start when there is no 5-minute one', { summary: summary({ 'MHS 5s': 91, 'MHS av': 89 }) }, 91, 89],
    ['GH/s in the summary', { summary: summary({ 'GHS 5s': 91.5, 'GHS av': 90.25 }) }, 91_500, 90_250],
    ['the 30-minute GH/s last', { summary: summary({ 'GHS 5s': 1, 'GHS 30m': 2 }) }, 1_000, 2_000],
    ['MH/s before GH/s', { summary: summary({ 'GHS 5s': 1, 'MHS 5s': 3, 'GHS av': 1, 'MHS av': 4 }) }, 3, 4],
    [
      'the stats reply when the summary has none',
      { summary: summary({ Elapsed: 5 }), stats: stats({ Type: 'T' }, { 'GHS 5s': 91, 'GHS av': 90 }, { 'GHS 5s': 7 }) },
      91_000,
      90_000,
    ],
    ['the stats reply when there is no summary', { stats: stats({ 'MHS 5s': 12, 'MHS 5m': 11 }) }, 12, 11],
    [
      'each rate on its own',
      { summary: summary({ 'MHS 5s': 5 }), stats: stats({ 'GHS av': 4 }) },
      5,
      4_000,
    ],
    ['only numbers count', { summary: summary({ 'MHS 5s': null, 'MHS 5m': '9', 'GHS 5s': 2 }) }, 2_000, undefined],
    ['none at all', { summary: summary({}), stats: stats({ Type: 'T' }) }, undefined, undefined],
  ])('reads %s', (_, record, realtime, average) => {
    expect(toDeviceRow({ ip: '10.0.0.1', ...record })).toMatchObject({ realtime, average });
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
