// SPDX-License-Identifier: Apache-2.0
import { describe, expect, it } from 'vitest';

import { isHashRateAlarm, isPoolAlarm, isTemperatureAlarm } from '../../src/lib/alarms';

const kDefaults = { hashRateLower: 75, temperatureLower: 75, temperatureUpper: 95 };

describe('isHashRateAlarm', () => {
  it.each<[unknown, number, boolean]>([
    [75_000_000, 75, true],
    [75_000_001, 75, false],
    [undefined, 75, true],
    [null, 75, true],
    ['90000000', 75, true],
    [0, 0, true],
    [1, 0, false],
  ])('average %j with limit %d TH/s: alarm %s', (average, hashRateLower, alarm) => {
    expect(isHashRateAlarm(average, { hashRateLower })).toBe(alarm);
  });
});

describe('isTemperatureAlarm', () => {
  it.each<[unknown, boolean]>([
    [75, true],
    [95, true],
    [75.01, false],
    [94.99, false],
    [0, true],
    [undefined, true],
    [null, true],
    ['80', true],
  ])('%j with the default limits: alarm %s', (temperature, alarm) => {
    expect(isTemperatureAlarm(temperature, kDefaults)).toBe(alarm);
  });

  it.each([0, 79.99, 80, 80.01, 200])('with equal limits %d is always an alarm', (temperature) => {
    expect(isTemperatureAlarm(temperature, { temperatureLower: 80, temperatureUpper: 80 })).toBe(true);
  });
});

describe('isPoolAlarm', () => {
  it.each<[unknown[], boolean]>([
    [['Alive', 'Alive', 'Alive'], false],
    [['Alive', 'Dead', 'Alive'], true],
    [['Alive', 'Alive', 'Disabled'], true],
    [['alive', 'Alive', 'Alive'], true],
    [['Alive', null, 'Alive'], true],
    // Pools the machine does not list, or no pools reply at all.
    [['Alive', undefined, undefined], false],
    [[undefined, undefined, undefined], false],
  ])('pool statuses %j: alarm %s', (poolStatus, alarm) => {
    expect(isPoolAlarm(poolStatus)).toBe(alarm);
  });
});
