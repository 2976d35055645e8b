// SPDX-License-Identifier: Apache-2.0
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { keptReport, keptReports, recordReports, reportTimeText, withReports } from '../../../src/features/ipReport/reportHistory';
import { loadToolData } from '../../../src/lib/toolData';

describe('reportTimeText', () => {
  const zone = process.env.TZ;
  beforeEach(() => {
    process.env.TZ = 'Europe/Berlin';
  });
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each<[unknown, string]>([
    [1_657_703_109, '2022-07-13 11:05:09'],
    // Winter time, and every part but the year two digits wide.
    [1_641_092_645, '2022-01-02 04:04:05'],
    [0, '1970-01-01 01:00:00'],
    [undefined, ''],
    ['1657703109', ''],
  ])('%j is %s in Berlin', (seconds, text) => {
    expect(reportTimeText(seconds)).toBe(text);
  });
});

describe('kept reports and their history', () => {
  const report = (n: number) => keptReport({ ip: `192.168.1.${n}`, mac: `m${n}`, time: 1_657_703_000 + n })!;

  it.each([null, {}, [], 'report', 5])('keeps nothing for %j', (data) => {
    expect(keptReport(data)).toBeNull();
  });

  it('keeps every member and turns time into text', () => {
    expect(keptReport({ ip: '10.0.0.1', other: { a: 1 }, time: 1_657_703_109 })).toEqual({
      ip: '10.0.0.1',
      other: { a: 1 },
      time: reportTimeText(1_657_703_109),
    });
  });

  it('keeps the reports of a list and drops what is not a report', () => {
    expect(keptReports([{ ip: '10.0.0.1', time: 1_657_703_109 }, null, {}, 'x', [1], { mac: 'm' }])).toEqual([
      { ip: '10.0.0.1', time: reportTimeText(1_657_703_109) },
      { mac: 'm', time: '' },
    ]);
    expect(keptReports({ ip: '10.0.0.1' })).toEqual([]);
    expect(keptReports(null)).toEqual([]);
  });

  it('keeps a report once, newest first, and at most ten', () => {
    let history = withReports([], [report(1)]);
    history = withReports(history, [report(1)]);
    expect(history).toEqual([report(1)]);
    for (let n = 2; n <= 11; n += 1) history = withReports(history, [report(n)]);
    expect(history.map((kept) => kept.ip)).toEqual([11, 10, 9, 8, 7, 6, 5, 4, 3, 2].map((n) => `192.168.1.${n}`));
  });

  it('tells reports of the same second apart by ip and mac', () => {
    const at = (ip: string, mac?: string) => keptReport({ ip, mac, time: 1_657_703_109 })!;
    const reports = [at('10.0.0.1', 'a'), at('10.0.0.2', 'a'), at('10.0.0.1', 'b'), at('10.0.0.1'), at('10.0.0.1', 'a')];
    expect(withReports([], reports)).toEqual(reports.slice(0, 4));
    // A later poll lists them again, with one more in front: nothing is kept twice.
    const later = [at('10.0.0.3', 'c'), ...reports];
    expect(withReports(withReports([], reports), later)).toEqual(later.slice(0, 5));
  });

  it('stores the history in the record', async () => {
    await recordReports([report(1)]);
    await recordReports([report(2), report(1)]);
    await recordReports([report(2)]);
    expect((await loadToolData()).historyIpReport).toEqual([report(2), report(1)]);
  });
});
