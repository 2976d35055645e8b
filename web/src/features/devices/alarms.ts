// The two alarm tests. The table's red cells and the statistics line's counts both come from
// these, so they always agree.
import type { Settings } from '../../app/setting';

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
