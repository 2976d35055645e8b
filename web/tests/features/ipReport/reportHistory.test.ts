import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { keptReport, recordReport, reportTimeText, withReport } from '../../../src/features/ipReport/reportHistory';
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

  it('keeps a report once, newest first, and at most ten', () => {
    let history = withReport([], report(1));
    history = withReport(history, report(1));
    expect(history).toEqual([report(1)]);
    for (let n = 2; n <= 11; n += 1) history = withReport(history, report(n));
    expect(history.map((kept) => kept.ip)).toEqual([11, 10, 9, 8, 7, 6, 5, 4, 3, 2].map((n) => `192.168.1.${n}`));
  });

  it('stores the history in the record', async () => {
    await recordReport(report(1));
    await recordReport(report(2));
    await recordReport(report(2));
    expect((await loadToolData()).historyIpReport).toEqual([report(2), report(1)]);
  });
});
