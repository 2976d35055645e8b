// SPDX-License-Identifier: Apache-2.0
// The statistics line's figures, worked out once per change of the rows or the limits rather
// than once per drawing.
import { isHashRateAlarm, isPoolAlarm, isTemperatureAlarm } from '../../lib/alarms';
import { numberOrZero, type DeviceRow } from '../../lib/deviceRow';
import type { Limits } from './deviceFilter';

export interface DeviceStats {
  temperatureAlarms: number;
  hashRateAlarms: number;
  poolAlarms: number;
  // megahashes per second
  totalHashRate: number;
}

export function deviceStats(devices: readonly DeviceRow[], limits: Limits): DeviceStats {
  let temperatureAlarms = 0;
  let hashRateAlarms = 0;
  let poolAlarms = 0;
  let totalHashRate = 0;
  for (const row of devices) {
    if (isTemperatureAlarm(row.temperature, limits)) temperatureAlarms += 1;
    if (isHashRateAlarm(row.average, limits)) hashRateAlarms += 1;
    if (isPoolAlarm(row.poolStatus)) poolAlarms += 1;
    totalHashRate += numberOrZero(row.average);
  }
  return { temperatureAlarms, hashRateAlarms, poolAlarms, totalHashRate };
}
