// SPDX-License-Identifier: Apache-2.0
// The page left watching the farm: farmsim machines (4,095 unless PAGE_REFRESH_COUNT says
// otherwise) whose hash rates and temperatures move every 20 s, scanned once through the page,
// then refreshed by the page's auto-refresh every minute for PAGE_REFRESH_MINUTES (60) minutes.
// Once a minute, between two refreshes, it prints the refreshes so far and the last one's time,
// the page's JS heap after a forced collection, the program's resident memory and the farm's
// total hash rate as the page shows it; at the end the highest of each. Asserts nothing.
import { readFile } from 'node:fs/promises';

import { afterEach, describe, it } from 'vitest';

import { launchBrowser } from '../support/browser';
import { shoot } from '../support/journey';
import { stat } from '../support/operatorPage';
import { sleep } from '../support/programs';
import { startTool } from '../support/tool';
import {
  bounded,
  heapAfterCollection,
  openScalePage,
  prefixFor,
  quantile,
  reporter,
  seconds,
  socketMs,
  startScaleFarm,
} from './scaleSupport';

const count = Number(process.env.PAGE_REFRESH_COUNT ?? 4095);
const minutes = Number(process.env.PAGE_REFRESH_MINUTES ?? 60);
const kDriftSeconds = 20;
const kMinuteMs = 60_000;
// Samples fall this long after each automatic refresh started.
const kSampleOffsetMs = 45_000;
const kScanBoundMs = 600_000;
const kStartBoundMs = 20 * kMinuteMs;

const report = reporter('page_refresh', count);
const mb = (bytes: number) => `${(bytes / 1e6).toFixed(1)} MB`;
const mib = (kib: number) => `${(kib / 1024).toFixed(1)} MiB`;

// VmRSS and VmHWM of a process, in KiB.
async function residentKib(pid: number): Promise<{ rss: number; peak: number }> {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? NaN);
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

const sleepUntil = (at: number) => new Promise((done) => setTimeout(done, Math.max(0, at - Date.now())));

describe(`the page auto-refreshing ${count} machines for ${minutes} minutes`, () => {
  const started: { stop: () => Promise<unknown> }[] = [];

  afterEach(async () => {
    for (const part of started.reverse()) await part.stop().catch((error: unknown) => console.error(error));
    started.length = 0;
  });

  it('measures', { timeout: minutes * kMinuteMs + kStartBoundMs }, async () => {
    const farm = await startScaleFarm(count, ['--drift', String(kDriftSeconds)]);
    started.push(farm);
    const tool = await startTool();
    started.push(tool);
    const browser = await launchBrowser();
    started.push({ stop: browser.close });

    const { op, page, cdp, scans, refreshes } = await openScalePage(browser, count);

    await page.getByRole('button', { name: 'CIDR Scan', exact: true }).click();
    await bounded(
      'the scan',
      (async () => {
        while (scans[0]?.closed !== true) await sleep(200);
        await page.getByRole('button', { name: 'stop scanning' }).waitFor({ state: 'hidden', timeout: kScanBoundMs });
      })(),
      kScanBoundMs,
    );
    report(`scan of 127.1.0.0/${prefixFor(count)}`, `${seconds(socketMs(scans[0]))}, Scanned：${await stat(page, 'Scanned：')}`);
    const afterScan = await residentKib(tool.program.pid);
    report('after the scan', `JS heap ${mb(await heapAfterCollection(cdp))}, program RSS ${mib(afterScan.rss)} (peak ${mib(afterScan.peak)})`);

    await page.locator('.refresh-auto-select').click();
    await page.locator('.ant-select-item-option', { hasText: 'Every 1 minute' }).click();
    const clockFrom = Date.now();

    let worstHeap = 0;
    let worstRss = 0;
    for (let minute = 1; minute <= minutes; minute += 1) {
      await sleepUntil(clockFrom + minute * kMinuteMs + kSampleOffsetMs);
      const heap = await heapAfterCollection(cdp);
      const { rss } = await residentKib(tool.program.pid);
      worstHeap = Math.max(worstHeap, heap);
      worstRss = Math.max(worstRss, rss);
      const done = refreshes.filter((socket) => socket.closed);
      const last = done.at(-1);
      const lastText = last
        ? `last ${seconds(socketMs(last))}, ${last.arrivals.at(-1)?.total ?? 0} answered, ${last.arrivals.at(-1)?.offline ?? 0} offline`
        : 'none yet';
      report(
        `minute ${minute}`,
        `refreshes ${done.length} (${lastText}), JS heap ${mb(heap)}, program RSS ${mib(rss)}, Total HashRate：${await stat(page, 'Total HashRate：')}`,
      );
    }

    const times = refreshes.filter((socket) => socket.closed).map(socketMs).sort((a, b) => a - b);
    report('refreshes', `${times.length} in ${minutes} minutes`);
    if (times.length > 0) {
      report('refresh, request to last message (median / worst)', `${seconds(quantile(times, 0.5))} / ${seconds(times[times.length - 1])}`);
    }
    report('JS heap after a forced collection, highest sample', mb(worstHeap));
    const { peak } = await residentKib(tool.program.pid);
    report('program RSS, highest sample / peak (VmHWM)', `${mib(worstRss)} / ${mib(peak)}`);
    // A spark line draws runs of points as lines and a lone point as a dot.
    const trendPoints = await page
      .locator('.device-table .ant-table-row')
      .first()
      .locator('svg.spark-line')
      .evaluate(
        (svg) =>
          [...svg.querySelectorAll('polyline')].reduce((sum, line) => sum + (line.getAttribute('points')?.trim().split(/\s+/).length ?? 0), 0) +
          svg.querySelectorAll('circle').length,
      );
    report('trend points of the first row', String(trendPoints));
    await shoot(page, `page-refresh-${count}`);
    if (op.pageErrors.length > 0) report('page errors', op.pageErrors.join(' | '));
  });
});
