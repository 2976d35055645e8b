// SPDX-License-Identifier: Apache-2.0
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { kBucketMs, kMostPoints, TrendBook } from '../../src/lib/trendBook';

const kStart = Date.UTC(2024, 0, 1, 0, 0, 0);
const kMinute = 60_000;

const reading = (average: number, temperature = 80, ip = '10.0.0.1') => ({ ip, average, temperature });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(kStart);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('TrendBook', () => {
  it('keeps the last reading of each five-minute bucket, at the start of its bucket', () => {
    const book = new TrendBook();
    for (const [minute, average] of [
      [0, 1],
      [2, 2],
      [4.99, 3],
      [5, 4],
      [12, 5],
    ]) {
      vi.setSystemTime(kStart + minute * kMinute);
      book.record([reading(average, 70 + average)]);
    }
    expect(book.trendOf('10.0.0.1')).toEqual({
      times: [kStart, kStart + kBucketMs, kStart + 2 * kBucketMs],
      averages: [3, 4, 5],
      temperatures: [73, 74, 75],
    });
  });

  it('holds at most 288 points a machine: a reading every minute for 25 hours keeps the last 24', () => {
    const book = new TrendBook();
    const minutes = 25 * 60;
    for (let minute = 0; minute < minutes; minute += 1) {
      vi.setSystemTime(kStart + minute * kMinute);
      book.record([reading(minute), reading(-minute, 80, '10.0.0.2')]);
    }
    const trend = book.trendOf('10.0.0.1');
    expect(trend.times).toHaveLength(kMostPoints);
    expect(trend.averages[kMostPoints - 1]).toBe(minutes - 1);
    // The oldest bucket kept starts 287 buckets before the current one, and holds its last minute.
    expect(trend.times[0]).toBe(kStart + (minutes / 5 - kMostPoints) * kBucketMs);
    expect(trend.averages[0]).toBe((minutes / 5 - kMostPoints) * 5 + 4);
    expect(book.trendOf('10.0.0.2').times).toHaveLength(kMostPoints);
  });

  it('shows only the last 24 hours of a machine that stopped answering', () => {
    const book = new TrendBook();
    book.record([reading(1)]);
    vi.setSystemTime(kStart + 10 * kMinute);
    book.record([reading(2)]);
    vi.setSystemTime(kStart + 24 * 60 * kMinute + 6 * kMinute);
    expect(book.trendOf('10.0.0.1').averages).toEqual([2]);
    vi.setSystemTime(kStart + 25 * 60 * kMinute);
    expect(book.trendOf('10.0.0.1')).toEqual({ times: [], averages: [], temperatures: [] });
  });

  it('keeps missing numbers as gaps, ignores a clock that went back, and stamps each change', () => {
    const book = new TrendBook();
    expect(book.stampOf('10.0.0.1')).toBe(0);
    book.record([reading(NaN, NaN)]);
    const first = book.stampOf('10.0.0.1');
    expect(first).toBeGreaterThan(0);
    vi.setSystemTime(kStart + kBucketMs);
    book.record([reading(5, 81)]);
    vi.setSystemTime(kStart - kBucketMs);
    book.record([reading(9, 99)]);
    vi.setSystemTime(kStart + kBucketMs);
    expect(book.trendOf('10.0.0.1')).toEqual({ times: [kStart, kStart + kBucketMs], averages: [NaN, 5], temperatures: [NaN, 81] });
    expect(book.stampOf('10.0.0.1')).toBeGreaterThan(first);
  });
});
