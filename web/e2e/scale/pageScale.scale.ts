// SPDX-License-Identifier: Apache-2.0
// The operator page at farm scale, one browser run per farm size: the same CIDR scan through a bare
// WebSocket client and then through the page, three pairs of them, a bare refresh of the machines
// found, how soon each scan message shows on the statistics line and in the table, a sort, select
// all / clear all / one row, a scripted scroll of the table, the same scroll while a bare client
// refreshes every machine and the page is idle, the same sort, scroll and selection while the
// page refreshes every machine, and the JS heap after a forced collection. Prints figures;
// asserts nothing. Every step is bounded: a page whose main thread is still busy when its bound
// runs out is reported as such, and the steps after it are skipped.
import type { Page } from 'playwright-core';
import { afterEach, describe, it } from 'vitest';

import { launchBrowser, type Browser } from '../support/browser';
import { shoot } from '../support/journey';
import { stat, untilSortScrollEnds } from '../support/operatorPage';
import { sleep } from '../support/programs';
import { kToolOrigin, startTool, type Tool } from '../support/tool';
import { kSplitCores, splitCores } from './cores';
import { treeCpuMs } from './cpuTime';
import {
  bareJob,
  bounded,
  clickToFrame,
  heapAfterCollection,
  ms,
  openScalePage,
  prefixFor,
  quantile,
  reporter,
  scrollFrames,
  seconds,
  socketMs,
  startScaleFarm,
  Stuck,
  watchSockets,
  type WatchedSocket,
} from './scaleSupport';

const kScanBoundMs = 600_000;
const kStepBoundMs = 150_000;
const kScanPairs = 3;
// How far into the bare refresh the control scroll starts: about where the page's own scroll
// starts in its refresh, after the sort.
const kRefreshLeadMs = 600;

const kRefreshButton = '.refresh-controls button';

const counts = (process.env.PAGE_SCALE_COUNTS ?? '1000 4095').split(/[\s,]+/).filter(Boolean).map(Number);

function report(count: number, name: string, value: string): void {
  reporter('page_scale', count)(name, value);
}

interface Seen {
  count: number;
  at: number;
}
interface SeenBoth {
  // the "Scanned：" value
  stats: Seen[];
  // the rows the table has drawn
  table: Seen[];
}

// Watches the "Scanned：" value and the number of rows the table holds: each change with the
// wall-clock time of the frame that draws it. A change is caught as the page makes it (a mutation
// observer) and timed in the next animation frame, so the watch adds no work to frames in which
// nothing changed. The table's rows are read from the virtual list's props, since rows out of view
// are not in the DOM.
function watchScanned(): void {
  const seen: SeenBoth = { stats: [], table: [] };
  (window as unknown as { scaleSeen: typeof seen }).scaleSeen = seen;
  const last = { stats: -1, table: -1 };
  const readStats = () => {
    const item = [...document.querySelectorAll('.stats-item')].find((el) => el.textContent?.startsWith('Scanned'));
    return Number(item?.querySelector('.stats-value')?.textContent ?? -1);
  };
  const readTable = () => {
    const holder = document.querySelector('.device-table .ant-table-tbody-virtual-holder');
    const fiberKey = holder ? Object.keys(holder).find((key) => key.startsWith('__reactFiber')) : undefined;
    type Fiber = { memoizedProps?: { data?: unknown; itemKey?: unknown }; return: Fiber | null; alternate: Fiber | null };
    const rowsOf = (fiber: Fiber | null) => {
      const props = fiber?.memoizedProps;
      return props?.itemKey !== undefined && Array.isArray(props.data) ? props.data.length : undefined;
    };
    let fiber = fiberKey ? ((holder as unknown as Record<string, Fiber>)[fiberKey] ?? null) : null;
    for (let up = 0; fiber && up < 50; up += 1, fiber = fiber.return) {
      // A node keeps the fiber it was made with, which may be the older of the pair; during a scan
      // the rows only grow, so the larger of the two is the one drawn.
      const rows = rowsOf(fiber);
      if (rows !== undefined) return Math.max(rows, rowsOf(fiber.alternate) ?? 0);
    }
    return 0;
  };
  const changed = () => {
    const now = { stats: readStats(), table: readTable() };
    for (const which of ['stats', 'table'] as const) {
      if (now[which] === last[which]) continue;
      last[which] = now[which];
      requestAnimationFrame(() => seen[which].push({ count: now[which], at: performance.timeOrigin + performance.now() }));
    }
  };
  const observer = new MutationObserver(changed);
  observer.observe(document.querySelector('.stats-line') ?? document.body, { subtree: true, childList: true, characterData: true });
  observer.observe(document.querySelector('.device-table-area') ?? document.body, { subtree: true, childList: true, attributes: true });
  (window as unknown as { scaleStop: () => void }).scaleStop = () => observer.disconnect();
  changed();
}

// For each message that brought machines: from its arrival to the first drawn frame that shows
// its total (the counts only grow, and reach a message's total only after it arrived).
function lagsOf(arrivals: { at: number; total: number }[], seen: Seen[]): number[] {
  return arrivals
    .filter((arrival, i) => i === 0 || arrival.total > arrivals[i - 1].total)
    .map((arrival) => (seen.find((s) => s.count >= arrival.total)?.at ?? NaN) - arrival.at);
}

// Median and worst over every message of every scan, the worst of each scan, and the worst lag
// of a scan's last message.
function lagText(each: number[][]): string {
  const sorted = each.flat().sort((x, y) => x - y);
  const worsts = each.map((lags) => ms(Math.max(...lags))).join(', ');
  const lastWorst = Math.max(...each.map((lags) => lags.at(-1) ?? NaN));
  return `${ms(quantile(sorted, 0.5))} / ${ms(sorted[sorted.length - 1])} (each scan: ${worsts}) / ${ms(lastWorst)}`;
}

type BareResult = Awaited<ReturnType<typeof bareJob>>;

interface PageScan {
  // request to the last machine shown
  ms: number;
  statsLags: number[];
  tableLags: number[];
}

// One scan from the page's CIDR button, on the page's watched sockets, until the statistics line
// and the table both show every machine the socket brought.
async function pageScan(page: Page, sockets: WatchedSocket[]): Promise<PageScan> {
  const before = sockets.length;
  await page.evaluate(watchScanned);
  await page.getByRole('button', { name: 'CIDR Scan', exact: true }).click();
  await bounded(
    'the page scan',
    (async () => {
      while (!sockets[before]?.closed) await sleep(100);
      const machines = sockets[before].arrivals.at(-1)?.total ?? 0;
      await page.waitForFunction((n) => {
        const { stats, table } = (window as unknown as { scaleSeen: SeenBoth }).scaleSeen;
        return [stats, table].every((seen) => seen.length > 0 && seen[seen.length - 1].count === n);
      }, machines, { timeout: kScanBoundMs, polling: 100 });
    })(),
    kScanBoundMs,
  );
  const seen = await page.evaluate(() => {
    (window as unknown as { scaleStop: () => void }).scaleStop();
    return (window as unknown as { scaleSeen: SeenBoth }).scaleSeen;
  });
  const socket = sockets[before];
  const lastShown = Math.max(seen.stats[seen.stats.length - 1].at, seen.table[seen.table.length - 1].at);
  return {
    ms: lastShown - socket.sentAt,
    statsLags: lagsOf(socket.arrivals, seen.stats),
    tableLags: lagsOf(socket.arrivals, seen.table),
  };
}

// The page's scan against the bare client's, in pairs: the first pair's bare scan is the one
// measured at the start; later pairs scan with the bare client again and then with the page,
// reloaded so that its table starts empty as it did the first time (a scan from a full table
// puts the table's addresses first, which is another scan). Reports every pair, the median of
// their ratios, and how soon the messages of all the page's scans showed.
async function scanPairs(
  count: number,
  page: Page,
  sockets: WatchedSocket[],
  processes: Processes,
  bareAgain: () => Promise<BareResult>,
  firstBare: BareResult,
): Promise<void> {
  const ratios: number[] = [];
  const scans: PageScan[] = [];
  for (let pair = 1; pair <= kScanPairs; pair += 1) {
    let bare = firstBare;
    if (pair > 1) {
      bare = await bounded('the bare scan', bareAgain(), kScanBoundMs);
      await page.reload();
      await page.locator('.device-table .ant-table').waitFor();
    }
    const { result: scan, cpu } = await cpuDuring(processes, () => pageScan(page, sockets));
    if (pair === 1) report(count, 'CPU during the page scan', cpu);
    scans.push(scan);
    ratios.push(scan.ms / bare.ms);
    report(
      count,
      `pair ${pair}: page scan request to the last machine shown`,
      `${seconds(scan.ms)}, the bare scan ${seconds(bare.ms)}: ${(scan.ms / bare.ms).toFixed(2)} x`,
    );
  }
  const median = quantile([...ratios].sort((x, y) => x - y), 0.5);
  report(count, `page scan against the bare scan, median of ${kScanPairs} pairs`, `${median.toFixed(2)} x`);
  report(count, 'page: messages with machines in each scan', String(scans[0].statsLags.length));
  report(
    count,
    'page: message arrived to "Scanned：" drawn, every scan (median / worst / worst last)',
    lagText(scans.map((scan) => scan.statsLags)),
  );
  report(
    count,
    'page: message arrived to its rows in the table, every scan (median / worst / worst last)',
    lagText(scans.map((scan) => scan.tableLags)),
  );
  report(count, 'page: machines shown', `${await stat(page, 'Scanned：')} of ${firstBare.machines}`);
}

// A refresh pressed, and while it runs: a sort, a scroll and one row selected, each timed and
// marked with whether the refresh was still running when it was done.
async function whileRefreshing(count: number, page: Page, refreshes: WatchedSocket[]): Promise<void> {
  const before = refreshes.length;
  const running = () => (refreshes[before]?.closed === true ? 'after it ended' : 'while it ran');
  // The page's own share: tasks of its main thread over 50 ms while the refresh runs.
  await page.evaluate(() => {
    const tasks: number[] = [];
    (window as unknown as { scaleLongTasks: number[] }).scaleLongTasks = tasks;
    new PerformanceObserver((list) => tasks.push(...list.getEntries().map((entry) => entry.duration))).observe({ type: 'longtask' });
  });
  await page.locator(kRefreshButton, { hasText: /^Refresh$/ }).click();
  const sort = await clickToFrame(page, '.device-table thead th', 'Average HashRate');
  await untilSortScrollEnds();
  report(count, 'refresh: sort by Average HashRate, click to frame', `${ms(sort)} (${running()})`);
  const frames = (await scrollFrames(page)).sort((a, b) => a - b);
  report(count, 'refresh: scroll frames (median / worst)', `${ms(quantile(frames, 0.5))} / ${ms(frames[frames.length - 1])} (${running()})`);
  const select = await clickToFrame(page, '.device-table .ant-table-row .ant-checkbox-input');
  report(count, 'refresh: one row checkbox, click to frame', `${ms(select)} (${running()})`);
  while (refreshes[before]?.closed !== true) await sleep(100);
  await page.locator(kRefreshButton, { hasText: /^Refresh$/ }).waitFor({ timeout: kStepBoundMs });
  const longTasks = await page.evaluate(() => (window as unknown as { scaleLongTasks: number[] }).scaleLongTasks);
  report(
    count,
    'refresh: page main-thread tasks over 50 ms (count / total / worst)',
    `${longTasks.length} / ${ms(longTasks.reduce((sum, t) => sum + t, 0))} / ${ms(Math.max(0, ...longTasks))}`,
  );
  const socket = refreshes[before];
  const last = socket.arrivals.at(-1);
  report(
    count,
    'page refresh: request to last message',
    `${seconds(socketMs(socket))}, ${last?.total ?? 0} machines, ${last?.offline ?? 0} offline, Selected：${await stat(page, 'Selected：')}`,
  );
}

// The addresses of a farm of `count` machines from 127.1.0.1.
function farmAddresses(count: number): string[] {
  return Array.from({ length: count }, (_, i) => `127.1.${(i + 1) >> 8}.${(i + 1) & 255}`);
}

// The processes of one run: the program, farmsim, and this test process with the browser below it.
interface Processes {
  tool: number;
  farm: number;
}

// CPU used while `work` runs, by the program, farmsim, the browser and this test process; with
// split processors, the processes are placed first.
async function cpuDuring<T>(processes: Processes, work: () => Promise<T>): Promise<{ result: T; cpu: string }> {
  splitCores(processes);
  const sample = () => {
    const tool = treeCpuMs(processes.tool);
    const farm = treeCpuMs(processes.farm);
    const self = process.cpuUsage();
    const test = (self.user + self.system) / 1000;
    return { tool, farm, test, browser: treeCpuMs(process.pid) - tool - farm - test };
  };
  const before = sample();
  const result = await work();
  const after = sample();
  const used = (key: keyof typeof before) => seconds(after[key] - before[key]);
  return { result, cpu: `program ${used('tool')}, farmsim ${used('farm')}, browser ${used('browser')}, test ${used('test')}` };
}

// A page of the program's origin for the bare client. Its sockets are watched through the
// DevTools protocol as the page's are (every frame copied to this process and parsed here), so that
// both pay the same for being measured.
async function bareClientPage(browser: Browser): Promise<Page> {
  const barePage = await browser.context.newPage();
  await barePage.goto(`${kToolOrigin}/api/v1/version`);
  const bareCdp = await browser.context.newCDPSession(barePage);
  await watchSockets(barePage, bareCdp, '/ws/wsCIDR');
  await watchSockets(barePage, bareCdp, '/ws/wsRefresh');
  return barePage;
}

// The same scroll as during the page's refresh, while a bare client refreshes every machine and
// the page has nothing to do: how long the frames are from the program's and farmsim's share of
// the processor alone.
async function scrollWhileBareRefresh(count: number, browser: Browser, page: Page): Promise<number[]> {
  const barePage = await bareClientPage(browser);
  // A page behind another draws about once a second.
  await page.bringToFront();
  try {
    const refresh = bareJob(barePage, '/ws/wsRefresh', { ips: farmAddresses(count) });
    await sleep(kRefreshLeadMs);
    const frames = await scrollFrames(page);
    await bounded('the bare refresh', refresh, kScanBoundMs);
    return frames;
  } finally {
    await barePage.close();
  }
}

async function measure(count: number, browser: Browser, processes: Processes): Promise<void> {
  const host = `127.1.0.0/${prefixFor(count)}`;
  const bareScan = (client: Page) => bareJob(client, '/ws/wsCIDR', { host, ipFirst: [] });
  if (kSplitCores) report(count, 'processors', 'the program and farmsim on processor 0, the browser and this test on processor 1');
  const barePage = await bareClientPage(browser);
  const { result: bare, cpu: bareCpu } = await cpuDuring(processes, () =>
    bounded('the bare scan', bareScan(barePage), kScanBoundMs),
  );
  report(count, `bare WebSocket scan of ${host}`, `${seconds(bare.ms)}, ${bare.machines} machines`);
  report(count, 'CPU during the bare scan', bareCpu);
  const bareRefresh = await bounded('the bare refresh', bareJob(barePage, '/ws/wsRefresh', { ips: farmAddresses(count) }), kScanBoundMs);
  await barePage.close();
  report(
    count,
    `bare WebSocket refresh of the ${count} machines`,
    `${seconds(bareRefresh.ms)}, ${bareRefresh.machines} machines (${(bareRefresh.ms / bare.ms).toFixed(2)} x the bare scan)`,
  );
  const bareAgain = async () => {
    const again = await bareClientPage(browser);
    // Its renderer may be a process started after the last placing.
    splitCores(processes);
    try {
      return await bareScan(again);
    } finally {
      await again.close();
    }
  };

  const { op, page, cdp, scans, refreshes } = await openScalePage(browser, count);
  const steps: [string, () => Promise<string>][] = [
    [
      'page scan',
      async () => {
        await scanPairs(count, page, scans, processes, bareAgain, bare);
        return 'done';
      },
    ],
    ['JS heap in use after a forced collection', async () => `${((await heapAfterCollection(cdp)) / 1e6).toFixed(1)} MB`],
    [
      'sort by Temperature, click to frame',
      async () => {
        const sort = await clickToFrame(page, '.device-table thead th', 'Temperature');
        await untilSortScrollEnds();
        return ms(sort);
      },
    ],
    [
      'scroll frames (median / worst)',
      async () => {
        const times = (await scrollFrames(page)).sort((a, b) => a - b);
        return `${ms(quantile(times, 0.5))} / ${ms(times[times.length - 1])}`;
      },
    ],
    ['one row checkbox, click to frame', async () => ms(await clickToFrame(page, '.device-table .ant-table-row .ant-checkbox-input'))],
    ['one row checkbox cleared, click to frame', async () => ms(await clickToFrame(page, '.device-table .ant-table-row .ant-checkbox-input'))],
    [
      'select all, click to frame',
      async () => `${ms(await clickToFrame(page, '.device-table thead .ant-checkbox-input'))} (Selected：${await stat(page, 'Selected：')})`,
    ],
    [
      'clear all, click to frame',
      async () => `${ms(await clickToFrame(page, '.device-table thead .ant-checkbox-input'))} (Selected：${await stat(page, 'Selected：')})`,
    ],
    [
      'control: scroll frames while a bare client refreshes every machine, the page idle (median / worst)',
      async () => {
        const frames = (await scrollWhileBareRefresh(count, browser, page)).sort((a, b) => a - b);
        return `${ms(quantile(frames, 0.5))} / ${ms(frames[frames.length - 1])}`;
      },
    ],
    [
      'refresh',
      async () => {
        const { cpu } = await cpuDuring(processes, () => whileRefreshing(count, page, refreshes));
        report(count, 'CPU during the page refresh and the steps in it', cpu);
        return 'done';
      },
    ],
    ['JS heap in use after the refresh and a forced collection', async () => `${((await heapAfterCollection(cdp)) / 1e6).toFixed(1)} MB`],
  ];
  for (const [name, step] of steps) {
    try {
      const value = await bounded(name, step(), name === 'page scan' || name === 'refresh' ? kScanBoundMs : kStepBoundMs);
      if (value !== 'done') report(count, name, value);
    } catch (error) {
      if (!(error instanceof Stuck)) throw error;
      report(count, name, `${error.message}; the steps after it are skipped`);
      return;
    }
  }
  await screenshots(count, page);
  if (op.pageErrors.length > 0) report(count, 'page errors', op.pageErrors.join(' | '));
}

// The table for a person to look at: its top, its middle after scrolling, and filtered.
async function screenshots(count: number, page: Page): Promise<void> {
  const scrollTo = (fraction: number) =>
    page.evaluate(async (part) => {
      const holder = document.querySelector<HTMLElement>('.device-table .ant-table-tbody-virtual-holder');
      const scroller = holder ?? document.scrollingElement ?? document.documentElement;
      scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) * part;
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    }, fraction);
  await scrollTo(0);
  await shoot(page, `page-scale-${count}-top`);
  await scrollTo(0.5);
  await shoot(page, `page-scale-${count}-middle`);
  const filterBox = page.getByLabel('Filter', { exact: true });
  if ((await filterBox.count()) === 0) return;
  await filterBox.fill('127.1.7.');
  await scrollTo(0);
  await shoot(page, `page-scale-${count}-filtered`);
  report(count, 'screenshots', `web/e2e/screenshots/page-scale-${count}-{top,middle,filtered}.png`);
}

describe.each(counts)('the page with %i machines', (count) => {
  const started: { stop: () => Promise<unknown> }[] = [];

  afterEach(async () => {
    for (const part of started.reverse()) await part.stop().catch((error: unknown) => console.error(error));
    started.length = 0;
  });

  it('measures', async () => {
    const farm = await startScaleFarm(count);
    started.push(farm);
    const tool: Tool = await startTool();
    started.push(tool);
    const browser = await launchBrowser();
    started.push({ stop: browser.close });
    await measure(count, browser, { tool: tool.program.pid, farm: farm.pid });
  });
});
