// SPDX-License-Identifier: Apache-2.0
// The alarm tests. The table's red cells, the statistics line's counts and the quick filters all
// come from these, so they always agree.
import type { Settings } from '../app/setting';

// The limit is entered in terahashes per second; averages are in megahashes per second. A missing
// average is an alarm.
export function isHashRateAlarm(average: unknown, { hashRateLower }: Pick<Settings, 'hashRateLower'>): boolean {
  return !(typeof average === 'number' && average > hashRateLower * 1_000_000);
}

// In order only strictly between the two limits; a missing temperature is an alarm.
export function isTemperatureAlarm(
  temperature: unknown,
  { temperatureLower, temperatureUpper }: Pick<Settings, 'temperatureLower' | 'temperatureUpper'>,
): boolean {
  return !(typeof temperature === 'number' && temperature > temperatureLower && temperature < temperatureUpper);
}

// A pool is in order only while its "Status" is "Alive"; a pool the machine does not list counts
// as nothing.
export function isPoolDown(status: unknown): boolean {
  return status !== undefined && status !== 'Alive';
}

// One of the first three pools is down.
export function isPoolAlarm(poolStatus: readonly unknown[]): boolean {
  return poolStatus.some(isPoolDown);
}
