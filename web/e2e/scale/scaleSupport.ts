// SPDX-License-Identifier: Apache-2.0
// What the page benchmarks share: a farmsim of a given size from 127.1.0.1, the operator page set
// on it, bounded steps, printed figures, the page's WebSocket jobs as the browser's network stack
// sees them, timed clicks and scrolls, and the JS heap after a forced collection.
import { join } from 'node:path';

import type { CDPSession, Page } from 'playwright-core';

import type { Browser } from '../support/browser';
import { kLoopbackFields, openOperatorPage } from '../support/operatorPage';
import { kBuildDir, startProgram, type Program } from '../support/programs';
import { kToolOrigin } from '../support/tool';

const kFarmsim = join(kBuildDir, 'tools', 'farmsim', 'kestrium-farmsim');
const kFirst = '127.1.0.1';
const kFarmReadyMs = 240_000;
const kScrollFrames = 150;
const kScrollStepPx = 240;

// The smallest network from 127.1.0.0 that holds `count` machines from 127.1.0.1.
export function prefixFor(count: number): number {
  return 32 - Math.ceil(Math.log2(count + 1));
}

// Half kr5, half krx; `extraArgs` go to farmsim as they are (e.g. --drift).
export async function startScaleFarm(count: number, extraArgs: string[] = []): Promise<Program> {
  const kr5 = Math.ceil(count / 2);
  const { program } = await startProgram(kFarmsim, {
    name: 'kestrium-farmsim',
    args: ['--first', kFirst, '--kr5', String(kr5), '--krx', String(count - kr5), ...extraArgs],
    ready: /^control (127\.0\.0\.1:\d+)$/,
    timeoutMs: kFarmReadyMs,
  });
  return program;
}

// The operator page with its CIDR fields on the farm of `count` machines and its table drawn, and
// its scan and refresh sockets watched.
export async function openScalePage(browser: Browser, count: number) {
  const op = await openOperatorPage(browser.context, { ipDefault: { ...kLoopbackFields, CIDR: prefixFor(count) } });
  const { page } = op;
  await page.locator('.device-table .ant-table').waitFor();
  const cdp = await browser.context.newCDPSession(page);
  const scans = await watchSockets(page, cdp, '/ws/wsCIDR');
  const refreshes = await watchSockets(page, cdp, '/ws/wsRefresh');
  return { op, page, cdp, scans, refreshes };
}

export class Stuck extends Error {}

export async function bounded<T>(what: string, work: Promise<T>, ms: number): Promise<T> {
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

export const ms = (value: number) => `${value.toFixed(0)} ms`;
export const seconds = (value: number) => `${(value / 1000).toFixed(2)} s`;
export const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

export function reporter(bench: string, count: number): (name: string, value: string) => void {
  return (name, value) => console.log(`[${bench} ${count}] ${name}: ${value}`);
}

// One job on a bare WebSocket client in a page of the program's origin: from the request sent to
// the last message, and the machines the messages carried. It writes the page's console line for
// each message, as the page does: under the DevTools protocol that drives this browser a console
// line costs the renderer milliseconds (a fifth of a second over 41 messages), which the page
// would otherwise pay alone for being measured.
export async function bareJob(page: Page, path: string, request: unknown): Promise<{ ms: number; machines: number }> {
  await page.goto(`${kToolOrigin}/api/v1/version`);
  return page.evaluate(
    ({ socketPath, message }) =>
      new Promise<{ ms: number; machines: number }>((done, fail) => {
        const socket = new WebSocket(`ws://${location.host}${socketPath}`);
        let sentAt = 0;
        let lastAt = 0;
        let machines = 0;
        socket.onopen = () => {
          sentAt = performance.now();
          socket.send(JSON.stringify(message));
        };
        socket.onmessage = (event) => {
          console.log('websocket message');
          lastAt = performance.now();
          machines += (JSON.parse(String(event.data)) as { data: { devices: unknown[] } }).data.devices.length;
        };
        socket.onclose = () => done({ ms: lastAt - sentAt, machines });
        socket.onerror = () => fail(new Error(`the bare ${socketPath} socket failed`));
      }),
    { socketPath: path, message: request },
  );
}

export interface Arrival {
  // wall-clock ms
  at: number;
  // machines so far on this socket
  total: number;
  offline: number;
}

export interface WatchedSocket {
  // wall-clock ms of the request
  sentAt: number;
  closed: boolean;
  arrivals: Arrival[];
}

// Every socket of the page on `path`, as the browser's network stack saw it through the DevTools
// protocol: when the request went out and when each message arrived, independent of how busy the
// page's main thread (or the test process) is. Its clock is monotonic; one request seen with both
// clocks turns it into wall-clock time, which the page's frames are recorded in.
export async function watchSockets(page: Page, cdp: CDPSession, path: string): Promise<WatchedSocket[]> {
  const sockets: WatchedSocket[] = [];
  const byId = new Map<string, WatchedSocket>();
  let wallMinusMonotonic: number | undefined;
  const wall = (timestamp: number) => timestamp * 1000 + (wallMinusMonotonic ?? NaN);
  cdp.on('Network.requestWillBeSent', (event) => {
    wallMinusMonotonic ??= (event.wallTime - event.timestamp) * 1000;
  });
  cdp.on('Network.webSocketCreated', (event) => {
    if (!new URL(event.url).pathname.endsWith(path)) return;
    const socket: WatchedSocket = { sentAt: NaN, closed: false, arrivals: [] };
    byId.set(event.requestId, socket);
    sockets.push(socket);
  });
  cdp.on('Network.webSocketFrameSent', (event) => {
    const socket = byId.get(event.requestId);
    if (socket) socket.sentAt = wall(event.timestamp);
  });
  cdp.on('Network.webSocketFrameReceived', (event) => {
    const socket = byId.get(event.requestId);
    if (!socket) return;
    const { data } = JSON.parse(event.response.payloadData) as { data: { devices: unknown[]; offline?: unknown[] } };
    const last = socket.arrivals.at(-1);
    socket.arrivals.push({
      at: wall(event.timestamp),
      total: (last?.total ?? 0) + data.devices.length,
      offline: (last?.offline ?? 0) + (data.offline?.length ?? 0),
    });
  });
  cdp.on('Network.webSocketClosed', (event) => {
    const socket = byId.get(event.requestId);
    if (socket) socket.closed = true;
  });
  await cdp.send('Network.enable');
  await page.evaluate(() => fetch('/api/v1/version').then((reply) => reply.text()));
  return sockets;
}

// Request to last message of a watched socket.
export function socketMs(socket: WatchedSocket): number {
  return (socket.arrivals.at(-1)?.at ?? NaN) - socket.sentAt;
}

// Clicks the element that `selector` (and `text`) picks and times it until the next frame is drawn.
export async function clickToFrame(page: Page, selector: string, text?: string): Promise<number> {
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
export async function scrollFrames(page: Page): Promise<number[]> {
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

export async function heapAfterCollection(cdp: CDPSession): Promise<number> {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize;
}
