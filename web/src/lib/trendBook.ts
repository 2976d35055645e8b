// SPDX-License-Identifier: Apache-2.0
// Per machine, its average hash rate and temperature over the last 24 hours, one point per
// five-minute bucket of the wall clock (the last value read in the bucket wins), so a machine
// holds at most 288 points however often it is read. In memory only; a reload starts afresh.
// The arrays are kept and trimmed in place: a refresh of the whole farm every minute allocates
// nothing but the few points it adds.

export const kBucketMs = 5 * 60 * 1000;
export const kMostPoints = 288;

// One reading of one machine; NaN where the machine sent no number.
export interface Reading {
  ip: string;
  // megahashes per second
  average: number;
  // degrees Celsius
  temperature: number;
}

// The points of one machine, oldest first: the start of each bucket (ms since the epoch) and the
// bucket's last values.
export interface Trend {
  times: readonly number[];
  averages: readonly number[];
  temperatures: readonly number[];
}

interface Series {
  buckets: number[];
  averages: number[];
  temperatures: number[];
  // Changes whenever the series does, so a view can tell that it must draw again.
  stamp: number;
}

const kNoTrend: Trend = { times: [], averages: [], temperatures: [] };

function bucketOf(time: number): number {
  return Math.floor(time / kBucketMs);
}

// Drops the points older than the last 288 buckets up to `current`.
function trim(series: Series, current: number): void {
  let old = 0;
  while (old < series.buckets.length && series.buckets[old] <= current - kMostPoints) old += 1;
  if (old === 0) return;
  series.buckets.splice(0, old);
  series.averages.splice(0, old);
  series.temperatures.splice(0, old);
}

export class TrendBook {
  private readonly series = new Map<string, Series>();
  private stamps = 0;

  record(readings: Iterable<Reading>, now = Date.now()): void {
    const current = bucketOf(now);
    for (const { ip, average, temperature } of readings) {
      let series = this.series.get(ip);
      if (series === undefined) {
        series = { buckets: [], averages: [], temperatures: [], stamp: 0 };
        this.series.set(ip, series);
      }
      const last = series.buckets.length - 1;
      if (last >= 0 && series.buckets[last] === current) {
        series.averages[last] = average;
        series.temperatures[last] = temperature;
      } else if (last < 0 || series.buckets[last] < current) {
        series.buckets.push(current);
        series.averages.push(average);
        series.temperatures.push(temperature);
      } else {
        // The wall clock went back: the reading belongs to no bucket ahead of the ones held.
        continue;
      }
      trim(series, current);
      this.stamps += 1;
      series.stamp = this.stamps;
    }
  }

  // The points within the last 24 hours at `now`.
  trendOf(ip: string, now = Date.now()): Trend {
    const series = this.series.get(ip);
    if (series === undefined) return kNoTrend;
    const first = series.buckets.findIndex((bucket) => bucket > bucketOf(now) - kMostPoints);
    if (first < 0) return kNoTrend;
    return {
      times: series.buckets.slice(first).map((bucket) => bucket * kBucketMs),
      averages: series.averages.slice(first),
      temperatures: series.temperatures.slice(first),
    };
  }

  stampOf(ip: string): number {
    return this.series.get(ip)?.stamp ?? 0;
  }
}
