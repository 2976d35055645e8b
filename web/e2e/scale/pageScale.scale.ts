// The operator page at farm scale, one browser run per farm size: the same CIDR scan first through
// a bare WebSocket client and then through the page, how soon each scan message shows on the
// statistics line, a sort, select all / clear all / one row, a scripted scroll of the table and
// the JS heap after a forced collection. Prints figures; asserts nothing. Every step is bounded:
// a page whose main thread is still busy when its bound runs out is reported as such, and the
// steps after it are skipped.
import { join } from 'node:path';

import type { CDPSession, Page } from 'playwright-core';
import { afterEach, describe, it } from 'vitest';

import { launchBrowser, type Browser } from '../support/browser';
import { shoot } from '../support/journey';
import { kLoopbackFields, openOperatorPage, stat } from '../support/operatorPage';
import { kBuildDir, startProgram, type Program } from '../support/programs';
import { kToolOrigin, startTool, type Tool } from '../support/tool';
import { treeCpuMs } from './cpuTime';

const kFarmsim = join(kBuildDir, 'tools', 'farmsim', 'kestrium-farmsim');
const kFirst = '127.1.0.1';
const kFarmReadyMs = 240_000;
const kScanBoundMs = 600_000;
const kStepBoundMs = 150_000;
const kScrollFrames = 150;
const kScrollStepPx = 240;

const counts = (process.env.PAGE_SCALE_COUNTS ?? '1000 4095').split(/[\s,]+/).filter(Boolean).map(Number);

// The smallest network from 127.1.0.0 that holds `count` machines from 127.1.0.1.
function prefixFor(count: number): number {
  return 32 - Math.ceil(Math.log2(count + 1));
}

class Stuck extends Error {}

async function bounded<T>(what: string, work: Promise<T>, ms: number): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Stuck(`${what}: not done within ${ms / 1000} s`)), ms);
  });
  try {
    return await Promise.race([work, limit]);
  } finally {
    clearTimeout(timer);
  }
}

const ms = (value: number) => `${value.toFixed(0)} ms`;
const seconds = (value: number) => `${(value / 1000).toFixed(2)} s`;
const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

function report(count: number, name: string, value: string): void {
  console.log(`[page_scale ${count}] ${name}: ${value}`);
}

async function startFarm(count: number): Promise<Program> {
  const kr5 = Math.ceil(count / 2);
  const { program } = await startProgram(kFarmsim, {
    name: 'kestrium-farmsim',
    args: ['--first', kFirst, '--kr5', String(kr5), '--krx', String(count - kr5)],
    ready: /^control (127\.0\.0\.1:\d+)$/,
    timeoutMs: kFarmReadyMs,
  });
  return program;
}

// The scan through a bare WebSocket client in a page of the program's origin: from the request
// sent to the last message.
async function bareScan(page: Page, host: string): Promise<{ ms: number; machines: number }> {
  await page.goto(`${kToolOrigin}/api/v1/version`);
  return page.evaluate(
    (scanHost) =>
      new Promise<{ ms: number; machines: number }>((done, fail) => {
        const socket = new WebSocket(`ws://${location.host}/ws/wsCIDR`);
        let sentAt = 0;
        let lastAt = 0;
        let machines = 0;
        socket.onopen = () => {
          sentAt = performance.now();
          socket.send(JSON.stringify({ host: scanHost, ipFirst: [] }));
        };
        socket.onmessage = (event) => {
          lastAt = performance.now();
          machines += (JSON.parse(String(event.data)) as { data: { devices: unknown[] } }).data.devices.length;
        };
        socket.onclose = () => done({ ms: lastAt - sentAt, machines });
        socket.onerror = () => fail(new Error('the bare scan socket failed'));
      }),
    host,
  );
}

// Watches the "Scanned：" value every frame: each change with the wall-clock time of the frame.
function watchScanned(): void {
  const seen: { count: number; at: number }[] = [];
  (window as unknown as { scaleSeen: typeof seen }).scaleSeen = seen;
  let last = -1;
  const tick = () => {
    const item = [...document.querySelectorAll('.stats-item')].find((el) => el.textContent?.startsWith('Scanned'));
    const value = Number(item?.querySelector('.stats-value')?.textContent ?? -1);
    if (value !== last) {
      last = value;
      seen.push({ count: value, at: performance.timeOrigin + performance.now() });
    }
    if (!(window as unknown as { scaleStop?: boolean }).scaleStop) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

interface Arrival {
  // wall-clock ms
  at: number;
  total: number;
}

// The scan's socket as the browser's network stack saw it, through the DevTools protocol: when
// the request went out and when each message arrived, independent of how busy the page's main
// thread (or the test process) is. Its clock is monotonic; one request seen with both clocks
// turns it into wall-clock time, which the page's frames are recorded in.
async function watchScanSocket(page: Page, cdp: CDPSession) {
  const socket = { id: '', sentAt: 0, closed: false, arrivals: [] as Arrival[] };
  let wallMinusMonotonic: number | undefined;
  let total = 0;
  cdp.on('Network.requestWillBeSent', (event) => {
    wallMinusMonotonic ??= (event.wallTime - event.timestamp) * 1000;
  });
  cdp.on('Network.webSocketCreated', (event) => {
    if (event.url.endsWith('/ws/wsCIDR')) socket.id = event.requestId;
  });
  cdp.on('Network.webSocketFrameSent', (event) => {
    if (event.requestId === socket.id) socket.sentAt = event.timestamp * 1000 + (wallMinusMonotonic ?? NaN);
  });
  cdp.on('Network.webSocketFrameReceived', (event) => {
    if (event.requestId !== socket.id) return;
    total += (JSON.parse(event.response.payloadData) as { data: { devices: unknown[] } }).data.devices.length;
    socket.arrivals.push({ at: event.timestamp * 1000 + (wallMinusMonotonic ?? NaN), total });
  });
  cdp.on('Network.webSocketClosed', (event) => {
    if (event.requestId === socket.id) socket.closed = true;
  });
  await cdp.send('Network.enable');
  await page.evaluate(() => fetch('/api/v1/version').then((reply) => reply.text()));
  return socket;
}

async function pageScan(count: number, page: Page, cdp: CDPSession, total: number): Promise<void> {
  const socket = await watchScanSocket(page, cdp);
  await page.evaluate(watchScanned);
  await page.getByRole('button', { name: 'CIDR Scan', exact: true }).click();
  await bounded(
    'the page scan',
    (async () => {
      while (!socket.closed) await new Promise((done) => setTimeout(done, 100));
      const machines = socket.arrivals.at(-1)?.total ?? 0;
      await page.waitForFunction((n) => {
        const seen = (window as unknown as { scaleSeen: { count: number }[] }).scaleSeen;
        return seen.length > 0 && seen[seen.length - 1].count === n;
      }, machines, { timeout: kScanBoundMs, polling: 100 });
    })(),
    kScanBoundMs,
  );
  const seen = await page.evaluate(() => {
    (window as unknown as { scaleStop: boolean }).scaleStop = true;
    return (window as unknown as { scaleSeen: { count: number; at: number }[] }).scaleSeen;
  });
  const { arrivals } = socket;
  // The count only grows, and reaches a message's total only after that message arrived.
  const lags = arrivals
    .filter((arrival, i) => i === 0 || arrival.total > arrivals[i - 1].total)
    .map((arrival) => (seen.find((s) => s.count >= arrival.total)?.at ?? NaN) - arrival.at);
  const sorted = [...lags].sort((a, b) => a - b);
  const lastShown = seen[seen.length - 1].at;
  report(count, 'page: scan request to the last machine shown', seconds(lastShown - socket.sentAt));
  report(count, 'page: messages with machines', String(lags.length));
  report(
    count,
    'page: message arrived to "Scanned：" drawn (median / worst / last)',
    `${ms(quantile(sorted, 0.5))} / ${ms(sorted[sorted.length - 1])} / ${ms(lags[lags.length - 1])}`,
  );
  report(count, 'page: machines shown', `${await stat(page, 'Scanned：')} of ${total}`);
}

// Clicks the element that `selector` (and `text`) picks and times it until the next frame is drawn.
async function clickToFrame(page: Page, selector: string, text?: string): Promise<number> {
  return page.evaluate(
    async ({ selector: query, text: wanted }) => {
      const element = [...document.querySelectorAll<HTMLElement>(query)].find(
        (el) => wanted === undefined || el.textContent?.trim() === wanted,
      );
      if (!element) throw new Error(`nothing matches ${query} ${wanted ?? ''}`);
      const start = performance.now();
      element.click();
      await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      return performance.now() - start;
    },
    { selector, text },
  );
}

// Scrolls the table's scrolling area (the whole window when the table does not scroll by
// itself) one step per frame and gives the frame times.
async function scrollFrames(page: Page): Promise<number[]> {
  return page.evaluate(
    async ({ frames, step }) => {
      const holder = document.querySelector<HTMLElement>('.device-table .ant-table-tbody-virtual-holder');
      const scroller = holder ?? document.scrollingElement ?? document.documentElement;
      scroller.scrollTop = 0;
      const times: number[] = [];
      let last = await new Promise<number>((done) => requestAnimationFrame(done));
      for (let i = 0; i < frames; i += 1) {
        scroller.scrollTop += step;
        const now = await new Promise<number>((done) => requestAnimationFrame(done));
        times.push(now - last);
        last = now;
      }
      return times;
    },
    { frames: kScrollFrames, step: kScrollStepPx },
  );
}

async function heapAfterCollection(cdp: CDPSession): Promise<number> {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize;
}

// The processes of one run: the program, farmsim, and this test process with the browser below it.
interface Processes {
  tool: number;
  farm: number;
}

// CPU used while `work` runs, by the program, farmsim, the browser and this test process.
async function cpuDuring<T>(processes: Processes, work: () => Promise<T>): Promise<{ result: T; cpu: string }> {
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

async function measure(count: number, browser: Browser, processes: Processes): Promise<void> {
  const prefix = prefixFor(count);
  const host = `127.1.0.0/${prefix}`;
  const barePage = await browser.context.newPage();
  const { result: bare, cpu: bareCpu } = await cpuDuring(processes, () =>
    bounded('the bare scan', bareScan(barePage, host), kScanBoundMs),
  );
  await barePage.close();
  report(count, `bare WebSocket scan of ${host}`, `${seconds(bare.ms)}, ${bare.machines} machines`);
  report(count, 'CPU during the bare scan', bareCpu);

  const op = await openOperatorPage(browser.context, { ipDefault: { ...kLoopbackFields, CIDR: prefix } });
  const { page } = op;
  await page.locator('.device-table .ant-table').waitFor();
  const cdp = await browser.context.newCDPSession(page);
  const steps: [string, () => Promise<string>][] = [
    [
      'page scan',
      async () => {
        const { cpu } = await cpuDuring(processes, () => pageScan(count, page, cdp, bare.machines));
        report(count, 'CPU during the page scan', cpu);
        return 'done';
      },
    ],
    ['JS heap in use after a forced collection', async () => `${((await heapAfterCollection(cdp)) / 1e6).toFixed(1)} MB`],
    ['sort by Temperature, click to frame', async () => ms(await clickToFrame(page, '.device-table thead th', 'Temperature'))],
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
  ];
  for (const [name, step] of steps) {
    try {
      const value = await bounded(name, step(), name === 'page scan' ? kScanBoundMs : kStepBoundMs);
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
    const farm = await startFarm(count);
    started.push(farm);
    const tool: Tool = await startTool();
    started.push(tool);
    const browser = await launchBrowser();
    started.push({ stop: browser.close });
    await measure(count, browser, { tool: tool.program.pid, farm: farm.pid });
  });
});
