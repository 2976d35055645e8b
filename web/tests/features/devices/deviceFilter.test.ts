// SPDX-License-Identifier: Apache-2.0
import { describe, expect, it } from 'vitest';

import type { ActionStatus } from '../../../src/lib/actionStatus';
import type { PoolCheckOutcome } from '../../../src/app/poolCheckState';
import { kDefaultSettings } from '../../../src/app/setting';
import { deviceMatcher, type DeviceFilter } from '../../../src/features/devices/deviceFilter';
import { toDeviceRow } from '../../../src/lib/deviceRow';
import { scanRecord } from '../../support/records';

const kRow = toDeviceRow(
  scanRecord(
    '192.168.1.20',
    {
      temperature: 96,
      hashRateAverage: 90e12,
      name: 'KR5 Pro S1',
      pools: [
        { url: 'stratum+tcp://Pool.Example:3333', status: 'Alive' },
        { url: '', status: 'Alive' },
        { url: 'stratum+tcp://backup:25', status: 'Alive' },
      ],
    },
    { type: 'krx' },
  ),
);
const kDeadPool = toDeviceRow(
  scanRecord('10.0.0.6', {
    pools: [
      { url: '', status: 'Alive' },
      { url: '', status: 'Alive' },
      { url: '', status: 'Dead' },
    ],
  }),
);
// A row with nothing but an address: every alarm, no name, no pools.
const kBare = toDeviceRow({ ip: '10.0.0.5' });

const filter = (text: string, quick: DeviceFilter['quick'] = []): DeviceFilter => ({ text, quick });

describe('deviceMatcher', () => {
  it.each<[string, DeviceFilter, ActionStatus | undefined, boolean]>([
    ['no filter', filter(''), undefined, true],
    ['blank text is no filter', filter('   '), undefined, true],
    ['part of the address', filter('168.1.2'), undefined, true],
    ['another address', filter('192.168.1.21'), undefined, false],
    ['name, any case', filter('kr5 pro s1'), undefined, true],
    ['pool URL, any case', filter('POOL.EXAMPLE'), undefined, true],
    ['third pool with the second missing', filter('backup:25'), undefined, true],
    ['status word', filter('fail'), -1, true],
    ['status word of another status', filter('fail'), 1, false],
    ['Applying', filter('applying'), 2, true],
    ['text is trimmed', filter('  s1 '), undefined, true],
    ['type is not searched', filter('krx'), undefined, false],
    ['temperature alarm', filter('', ['temperatureAlarm']), undefined, true],
    ['hash rate in order', filter('', ['hashRateAlarm']), undefined, false],
    ['failed without a status', filter('', ['failed']), undefined, false],
    ['failed', filter('', ['failed']), -1, true],
    ['quick filters combine with AND', filter('', ['temperatureAlarm', 'hashRateAlarm']), -1, false],
    ['text AND quick filter', filter('backup', ['temperatureAlarm', 'failed']), -1, true],
    ['text fails, quick filter holds', filter('nowhere', ['temperatureAlarm']), undefined, false],
    ['default password on a machine that took another pair', filter('', ['defaultPassword']), undefined, false],
  ])('%s', (_name, shownFilter, status, expected) => {
    expect(deviceMatcher(shownFilter, kDefaultSettings)(kRow, status)).toBe(expected);
  });

  it.each<[string, DeviceFilter, ActionStatus | undefined, PoolCheckOutcome | undefined, boolean]>([
    ['verified', filter('', ['verified']), 1, 'verified', true],
    ['verified while still reading', filter('', ['verified']), 1, 'reading', false],
    ['verified without a check', filter('', ['verified']), undefined, undefined, false],
    ['not applied', filter('', ['notApplied']), 1, 'notApplied', true],
    ['not applied, verified', filter('', ['notApplied']), 1, 'verified', false],
    ['not read', filter('', ['notRead']), 1, 'notRead', true],
    ['not read, not applied', filter('', ['notRead']), 1, 'notApplied', false],
    ['with an alarm filter', filter('', ['temperatureAlarm', 'verified']), 1, 'verified', true],
    ['with the failed filter', filter('', ['failed', 'verified']), 1, 'verified', false],
    ['with text', filter('backup', ['notApplied']), 1, 'notApplied', true],
  ])('pool check: %s', (_name, shownFilter, status, poolCheck, expected) => {
    expect(deviceMatcher(shownFilter, kDefaultSettings)(kRow, status, poolCheck)).toBe(expected);
  });

  it('keeps the machines that took the factory pair under "Default password"', () => {
    const onFactoryPair = toDeviceRow({ ip: '192.168.1.21', type: 'kr5', defaultPassword: true });
    const matches = deviceMatcher(filter('', ['defaultPassword']), kDefaultSettings);
    expect([onFactoryPair, kRow, kBare].map((row) => matches(row, undefined))).toEqual([true, false, false]);
    expect(deviceMatcher(filter('.21', ['defaultPassword', 'failed']), kDefaultSettings)(onFactoryPair, -1)).toBe(true);
  });

  it('counts a missing temperature and average as alarms and matches an empty name on nothing', () => {
    expect(deviceMatcher(filter('', ['temperatureAlarm', 'hashRateAlarm']), kDefaultSettings)(kBare, undefined)).toBe(true);
    expect(deviceMatcher(filter('10.0.0'), kDefaultSettings)(kBare, undefined)).toBe(true);
    expect(deviceMatcher(filter('stratum'), kDefaultSettings)(kBare, undefined)).toBe(false);
  });

  // [case, filter, rows offline, matches the row with pools in order, matches the row with a dead pool]
  it.each<[string, DeviceFilter, boolean, boolean, boolean]>([
    ['pool alarm', filter('', ['poolAlarm']), false, false, true],
    ['offline, rows answering', filter('', ['offline']), false, false, false],
    ['offline, rows offline', filter('', ['offline']), true, true, true],
    ['pool alarm AND offline', filter('', ['poolAlarm', 'offline']), true, false, true],
  ])('%s', (_name, shownFilter, offline, inOrder, dead) => {
    const matches = deviceMatcher(shownFilter, kDefaultSettings);
    expect([matches(kRow, undefined, undefined, offline), matches(kDeadPool, undefined, undefined, offline)]).toEqual([inOrder, dead]);
  });

  it('follows the limits it is given', () => {
    const strict = { ...kDefaultSettings, temperatureUpper: 100 };
    expect(deviceMatcher(filter('', ['temperatureAlarm']), strict)(kRow, undefined)).toBe(false);
  });
});
