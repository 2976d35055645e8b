// SPDX-License-Identifier: Apache-2.0
// The operator page served by the real program, made safe to drive: the stored record is seeded
// with loopback scan fields before the page first loads, the host's network information is never
// used, every scan button is pressed only after the fields read 127.1.0.x, a machine's address
// link is recorded instead of reaching the program's desktop opener, and the browser reaches
// nothing but the program.
import type { BrowserContext, Locator, Page, WebSocket } from 'playwright-core';

import {
  kCidrFieldNames,
  kRangeFieldNames,
  type FieldName,
  type ScanKind,
} from '../../src/features/scan/addressFields';
import { kToolDataKey } from '../../src/lib/toolData';
import { blockOtherHosts } from './browser';
import { sleep, waitUntil } from './programs';
import { kToolOrigin } from './tool';

const kWaitMs = 20_000;
const kScanMs = 60_000;

// The Scan tab's fields as the journeys set and read them: always filled in.
type AddressFields = Record<FieldName, number>;

// 127.1.0.0/24 and 127.1.0.1 ~ 127.1.0.250: the journeys' farm range on both lines.
export const kLoopbackFields: AddressFields = {
  IP1: 127,
  IP2: 1,
  IP3: 0,
  IP4: 0,
  CIDR: 24,
  rangeIP1: 127,
  rangeIP2: 1,
  rangeIP3: 0,
  rangeIP4: 1,
  rangeIP5: 0,
  rangeIP6: 250,
};

const kFieldNames: Record<ScanKind, readonly FieldName[]> = { cidr: kCidrFieldNames, range: kRangeFieldNames };

export interface SocketLog {
  path: string;
  sent: string[];
  received: string[];
  closed: boolean;
}

// Moments of the page, in ms since its navigation started (performance.now()).
export interface PageMarks {
  tableDrawn?: number;
  firstRows?: number;
}

export interface OperatorPage {
  page: Page;
  // Addresses the page asked the program to open (GET /api/v1/open), intercepted.
  opened: string[];
  sockets: SocketLog[];
  pageErrors: string[];
}

// Seeds the stored record once (a reload keeps what the page stored since) and watches for the
// first drawn table and the first table rows.
function seedScript({ key, origin, record }: { key: string; origin: string; record: Record<string, unknown> }) {
  if (location.origin !== origin) return;
  if (localStorage.getItem(key) === null) localStorage.setItem(key, JSON.stringify(record));
  const marks: Record<string, number> = {};
  (window as unknown as { journeyMarks: Record<string, number> }).journeyMarks = marks;
  const look = () => {
    const drawn = document.querySelector('.stats-line') && document.querySelector('.device-table .ant-table');
    if (marks.tableDrawn === undefined && drawn) {
      marks.tableDrawn = performance.now();
    }
    if (marks.firstRows === undefined && document.querySelector('.device-table .ant-table-row')) {
      marks.firstRows = performance.now();
      observer.disconnect();
    }
  };
  const observer = new MutationObserver(look);
  observer.observe(document, { childList: true, subtree: true });
}

async function guardContext(context: BrowserContext, opened: string[]): Promise<void> {
  await context.route(`${kToolOrigin}/api/v1/open?**`, (route) => {
    opened.push(new URL(route.request().url()).searchParams.get('address') ?? '');
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ code: 200, data: null, message: 'OK' }) });
  });
  // Never asked while the record holds ipDefault; should it be, the answer is the farm's network.
  await context.route(`${kToolOrigin}/api/v1/netInfo`, (route) =>
    route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ code: 200, data: { start: '127.1.0.0', end: '127.1.0.255', ones: 24 }, message: 'OK' }),
    }),
  );
  await blockOtherHosts(context, kToolOrigin);
}

export async function openOperatorPage(context: BrowserContext, record: Record<string, unknown> = {}): Promise<OperatorPage> {
  const opened: string[] = [];
  const sockets: SocketLog[] = [];
  const pageErrors: string[] = [];
  await context.addInitScript(seedScript, {
    key: kToolDataKey,
    origin: kToolOrigin,
    record: { ipDefault: kLoopbackFields, ...record },
  });
  await guardContext(context, opened);
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(kWaitMs);
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('websocket', (socket: WebSocket) => {
    const log: SocketLog = { path: new URL(socket.url()).pathname, sent: [], received: [], closed: false };
    sockets.push(log);
    socket.on('framesent', ({ payload }) => log.sent.push(String(payload)));
    socket.on('framereceived', ({ payload }) => log.received.push(String(payload)));
    socket.on('close', () => {
      log.closed = true;
    });
  });
  await page.goto(kToolOrigin);
  return { page, opened, sockets, pageErrors };
}

export async function pageMarks(page: Page): Promise<PageMarks> {
  return page.evaluate(() => ({ ...(window as unknown as { journeyMarks: PageMarks }).journeyMarks }));
}

export async function fieldValues(page: Page, kind: ScanKind): Promise<Partial<AddressFields>> {
  const values: Partial<AddressFields> = {};
  for (const name of kFieldNames[kind]) {
    values[name] = Number(await page.getByLabel(name, { exact: true }).inputValue());
  }
  return values;
}

export async function typeFields(page: Page, fields: Partial<AddressFields>): Promise<void> {
  for (const [name, value] of Object.entries(fields)) {
    const field = page.getByLabel(name, { exact: true });
    await field.fill(String(value));
    await field.blur();
  }
}

// Why a scan of these fields would leave 127.1.0.x, or null when it stays there.
function loopbackProblem(kind: ScanKind, f: Partial<AddressFields>): string | null {
  if (kind === 'cidr') {
    const inRange = f.IP1 === 127 && f.IP2 === 1 && f.IP3 === 0 && (f.CIDR ?? 0) >= 24;
    return inRange ? null : 'the CIDR line is not within 127.1.0.0/24';
  }
  const inRange = f.rangeIP1 === 127 && f.rangeIP2 === 1 && f.rangeIP3 === 0 && f.rangeIP5 === 0;
  return inRange ? null : 'the range line is not within 127.1.0.x';
}

// The only way the journeys start a scan: the fields must read 127.1.0.x first.
export async function pressScan(page: Page, kind: ScanKind): Promise<void> {
  const values = await fieldValues(page, kind);
  const problem = loopbackProblem(kind, values);
  if (problem) throw new Error(`refusing to scan: ${problem} (${JSON.stringify(values)})`);
  await page.getByRole('button', { name: kind === 'cidr' ? 'CIDR Scan' : 'Range Scan', exact: true }).click();
}

// The table is a virtual list: only the rows in view are drawn, and they are not table elements.
// The helpers scroll the list to a row, or through all of it, instead of reading `tbody tr`.
const kRowSelector = '.device-table .ant-table-tbody-virtual .ant-table-row';
// Bounds the scrolling loops in the page.
const kMaxScrollSteps = 10_000;
// The longest wait for the page to be idle before a walk of the table.
const kIdleWaitMs = 2_000;

export interface ShownRow {
  ip: string;
  // The tags after the address.
  tags: string[];
  name: string;
  average: string;
  realtime: string;
  temperature: string;
  pools: string[];
  uptime: string;
  status: string;
  // Headers of the cells whose text is drawn in red.
  alarms: string[];
}

// Scrolls the list from its top and reads every row drawn on the way, until the row of `stopAt`
// is drawn (then read, and scrolled into view) or the end of the list; gives the rows read in
// list order, and the row of `stopAt` as it was when found.
async function walkTable(page: Page, stopAt: string | null): Promise<{ rows: ShownRow[]; found: ShownRow | null }> {
  return page.locator('.device-table').evaluate(
    async (table, { maxSteps, idleWaitMs, stopAt: wanted }) => {
      const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      // Rows from the wire reach the table in a drawing that yields to the browser: the page is
      // idle once it is done.
      await new Promise((done) => requestIdleCallback(done, { timeout: idleWaitMs }));
      const isRed = (element: Element) => {
        const [r, g, b] = (getComputedStyle(element).color.match(/\d+/g) ?? []).map(Number);
        return r > 200 && g < 120 && b < 120;
      };
      const headers = [...table.querySelectorAll('.ant-table-header thead th')].map((th) => th.textContent?.trim() ?? '');
      const read = (row: Element) => {
        const cells = [...row.querySelectorAll(':scope > .ant-table-cell')];
        const cell = (header: string) => cells[headers.indexOf(header)];
        const text = (header: string) => cell(header)?.textContent?.trim() ?? '';
        return {
          ip: cell('IP')?.querySelector('a')?.textContent?.trim() ?? '',
          tags: [...(cell('IP')?.querySelectorAll('.ant-tag') ?? [])].map((tag) => tag.textContent ?? ''),
          name: text('Name'),
          average: text('Average HashRate'),
          realtime: text('Realtime HashRate'),
          temperature: text('Temperature'),
          pools: [...(cell('Pools')?.querySelectorAll('.pool-lines > div') ?? [])].map((line) => line.textContent ?? ''),
          uptime: text('Uptime'),
          status: text('Status'),
          alarms: headers.filter((header) => [...(cell(header)?.querySelectorAll('*') ?? [])].some(isRed)),
        };
      };
      const holder = table.querySelector<HTMLElement>('.ant-table-tbody-virtual-holder');
      const drawnRows = () => [...table.querySelectorAll('.ant-table-tbody-virtual .ant-table-row')];
      // The list draws the rows for a new scroll position a frame or more after the scroll: wait
      // until the drawn rows cover the visible part of the list.
      const settle = async () => {
        for (let wait = 0; holder && wait < 100; wait += 1) {
          const view = holder.getBoundingClientRect();
          const rects = drawnRows().map((row) => row.getBoundingClientRect());
          const atEnd = holder.scrollTop + holder.clientHeight >= holder.scrollHeight - 1;
          const top = Math.min(...rects.map((rect) => rect.top));
          const bottom = Math.max(...rects.map((rect) => rect.bottom));
          if (rects.length === 0 || (top <= view.top + 1 && (bottom >= view.bottom - 1 || atEnd))) return;
          await frame();
        }
      };
      // Every row once, with its place in the whole list.
      const rows = new Map<string, { at: number; row: ReturnType<typeof read> }>();
      const collect = async () => {
        await settle();
        // Looking for one row: nothing to read.
        if (wanted !== null) return;
        const origin = (holder?.getBoundingClientRect().top ?? 0) - (holder?.scrollTop ?? 0);
        for (const row of drawnRows()) {
          const key = row.getAttribute('data-row-key') ?? '';
          if (!rows.has(key)) rows.set(key, { at: row.getBoundingClientRect().top - origin, row: read(row) });
        }
      };
      const target = () => (wanted === null ? null : table.querySelector(`.ant-table-row[data-row-key="${CSS.escape(wanted)}"]`));
      const scrollIn = async (row: Element) => {
        row.scrollIntoView({ block: 'nearest' });
        await frame();
        await settle();
      };
      // A row in view already: no walk. The row is read before any await, so that another walk
      // of the same list cannot scroll it away in between.
      const drawnAlready = target();
      if (drawnAlready) {
        const row = read(drawnAlready);
        await scrollIn(drawnAlready);
        return { rows: [], found: row };
      }
      if (holder) {
        holder.scrollTop = 0;
        await frame();
      }
      await collect();
      for (let step = 0; holder && step < maxSteps && !target(); step += 1) {
        if (holder.scrollTop + holder.clientHeight >= holder.scrollHeight - 1) break;
        holder.scrollTop += Math.max(holder.clientHeight / 2, 1);
        await frame();
        await collect();
      }
      const found = target();
      const foundRow = found ? read(found) : null;
      if (found) await scrollIn(found);
      return { rows: [...rows.values()].sort((a, b) => a.at - b.at).map(({ row }) => row), found: foundRow };
    },
    { maxSteps: kMaxScrollSteps, idleWaitMs: kIdleWaitMs, stopAt },
  );
}

// The table as drawn, top to bottom: scrolls through the whole list and reads every row once.
export async function shownRows(page: Page): Promise<ShownRow[]> {
  return (await walkTable(page, null)).rows;
}

// Scrolls the table until the row of `ip` is drawn; false when no row shown has that address.
export async function scrollToRow(page: Page, ip: string): Promise<boolean> {
  return (await walkTable(page, ip)).found !== null;
}

// The drawn row of `ip`, scrolled into view first.
export async function rowOf(page: Page, ip: string): Promise<Locator> {
  await scrollToRow(page, ip);
  return page.locator(`${kRowSelector}[data-row-key="${ip}"]`);
}


// The value beside a label of the statistics line, e.g. stat(page, 'Selected：').
export async function stat(page: Page, label: string): Promise<string> {
  return (await page.locator('.stats-item', { hasText: label }).locator('.stats-value').textContent()) ?? '';
}

export async function select(page: Page, ips: string[]): Promise<void> {
  for (const ip of ips) await (await rowOf(page, ip)).locator('.ant-checkbox-wrapper').click();
}

// The header box of the checkbox column: selects or clears every row shown.
export const headerBox = (page: Page) => page.locator('.device-table .ant-table-header .ant-checkbox-wrapper');

// Clears the selection with the header box (a partial selection takes two clicks), then selects
// `ips`.
export async function selectOnly(page: Page, ips: string[]): Promise<void> {
  for (let clicks = 0; clicks < 2 && (await stat(page, 'Selected：')) !== '0'; clicks += 1) await headerBox(page).click();
  await waitUntil('the selection to clear', async () => (await stat(page, 'Selected：')) === '0', kWaitMs);
  await select(page, ips);
}

// After a sort, the table scrolls back to its first row in an animation of 450 ms that sets the
// list's scroll position at every frame: a walk or a scroll of the list meanwhile is pulled back.
const kSortScrollMs = 500;
export const untilSortScrollEnds = () => sleep(kSortScrollMs);

// Clicks a column's header (one sort step) and waits until the table is back at its first row.
export async function sortBy(page: Page, header: string): Promise<void> {
  await page.locator('.device-table thead th', { hasText: header }).first().click();
  await untilSortScrollEnds();
}

export async function openTab(page: Page, name: string): Promise<void> {
  await page.getByRole('tab', { name, exact: true }).click();
}

// Fills the Pools tab's three pools, in order.
export async function fillPools(page: Page, pools: readonly { url: string; user: string; pwd: string }[]): Promise<void> {
  for (const [i, pool] of pools.entries()) {
    await page.getByLabel(`Pool${i + 1} URL`, { exact: true }).fill(pool.url);
    await page.getByLabel(`Pool${i + 1} Worker`, { exact: true }).fill(pool.user);
    await page.getByLabel(`Pool${i + 1} Password`, { exact: true }).fill(pool.pwd);
  }
}

// The Status cell of the row of `ip`, read as the row is found (empty when no row shows it).
export async function statusOf(page: Page, ip: string): Promise<string> {
  return (await walkTable(page, ip)).found?.status ?? '';
}

// How long a batch may take to end (its socket closed) and its statuses to show.
export const kStatusWaitMs = 30_000;

// Presses a batch button and gives its socket's log once the program has closed it.
export async function pressBatch(op: OperatorPage, button: string, path: string): Promise<SocketLog> {
  const before = op.sockets.length;
  const log = () => op.sockets.slice(before).find((s) => s.path === path);
  await op.page.getByRole('button', { name: button, exact: true }).click();
  await waitUntil(`the end of ${path}`, () => log()?.closed === true, kStatusWaitMs);
  return log()!;
}

// Presses "Refresh" and gives the refresh socket's log once the program has closed it and the
// button is back.
export async function pressRefresh(op: OperatorPage): Promise<SocketLog> {
  const before = op.sockets.length;
  await op.page.locator('.refresh-controls button', { hasText: /^Refresh$/ }).click();
  return refreshEnded(op, before);
}

// The log of the first refresh socket opened after the page had `before` sockets, once it ended.
export async function refreshEnded(op: OperatorPage, before: number): Promise<SocketLog> {
  const log = () => op.sockets.slice(before).find((s) => s.path === '/ws/wsRefresh');
  await waitUntil('the end of the refresh', () => log()?.closed === true, kScanMs);
  await op.page.locator('.refresh-controls button', { hasText: /^Refresh$/ }).waitFor();
  return log()!;
}

const kScanPaths: Record<ScanKind, string> = { cidr: '/ws/wsCIDR', range: '/ws/wsRangeScan' };

// Presses a scan button and gives the log of the scan's socket once it has opened.
export async function startScan(op: OperatorPage, kind: ScanKind): Promise<SocketLog> {
  const before = op.sockets.length;
  const log = () => op.sockets.slice(before).find((s) => s.path === kScanPaths[kind]);
  await pressScan(op.page, kind);
  await waitUntil('the scan socket', () => log() !== undefined, kWaitMs);
  return log()!;
}

// Runs a scan of `kind` to its end (the program closed the socket, the overlay gone) and gives
// the socket's log.
export async function scanToEnd(op: OperatorPage, kind: ScanKind): Promise<SocketLog> {
  const log = await startScan(op, kind);
  await waitUntil('the end of the scan', () => log.closed, kScanMs);
  await op.page.getByRole('button', { name: 'stop scanning' }).waitFor({ state: 'hidden' });
  return log;
}
