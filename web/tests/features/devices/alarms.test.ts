import { describe, expect, it } from 'vitest';

import { isHashRateAlarm, isTemperatureAlarm } from '../../../src/features/devices/alarms';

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
