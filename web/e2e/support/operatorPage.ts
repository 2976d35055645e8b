// The operator page served by the real program, made safe to drive: the stored record is seeded
// with loopback scan fields before the page first loads, the host's network information is never
// used, every scan button is pressed only after the fields read 127.1.0.x, a machine's address
// link is recorded instead of reaching the program's desktop opener, and the browser reaches
// nothing but the program.
import type { BrowserContext, Page, WebSocket } from 'playwright-core';

import {
  kCidrFieldNames,
  kRangeFieldNames,
  type FieldName,
  type ScanKind,
} from '../../src/features/scan/addressFields';
import { kToolDataKey } from '../../src/lib/toolData';
import { blockOtherHosts } from './browser';
import { waitUntil } from './programs';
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
    if (marks.firstRows === undefined && document.querySelector('.device-table tr.ant-table-row')) {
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

export const tableRows = (page: Page) => page.locator('.device-table tbody tr.ant-table-row');

export const rowOf = (page: Page, ip: string) => page.locator(`.device-table tbody tr.ant-table-row[data-row-key="${ip}"]`);

export interface ShownRow {
  ip: string;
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

// The table as drawn, top to bottom.
export async function shownRows(page: Page): Promise<ShownRow[]> {
  return page.locator('.device-table').evaluate((table) => {
    const isRed = (element: Element) => {
      const [r, g, b] = (getComputedStyle(element).color.match(/\d+/g) ?? []).map(Number);
      return r > 200 && g < 120 && b < 120;
    };
    const headers = [...table.querySelectorAll('thead th')].map((th) => th.textContent?.trim() ?? '');
    const rows = [...table.querySelectorAll('tbody tr.ant-table-row')];
    return rows.map((row) => {
      const cells = [...row.querySelectorAll(':scope > td')];
      const cell = (header: string) => cells[headers.indexOf(header)];
      const text = (header: string) => cell(header)?.textContent?.trim() ?? '';
      return {
        ip: text('IP'),
        name: text('Name'),
        average: text('Average HashRate'),
        realtime: text('Realtime HashRate'),
        temperature: text('Temperature'),
        pools: [...(cell('Pools')?.querySelectorAll('.pool-lines > div') ?? [])].map((line) => line.textContent ?? ''),
        uptime: text('Uptime'),
        status: text('Status'),
        alarms: headers.filter((header) => [...(cell(header)?.querySelectorAll('*') ?? [])].some(isRed)),
      };
    });
  });
}

// The value beside a label of the statistics line, e.g. stat(page, 'Selected：').
export async function stat(page: Page, label: string): Promise<string> {
  return (await page.locator('.stats-item', { hasText: label }).locator('.stats-value').textContent()) ?? '';
}

export async function select(page: Page, ips: string[]): Promise<void> {
  for (const ip of ips) await rowOf(page, ip).locator('.ant-checkbox-wrapper').click();
}

// Clears the selection row by row, then selects `ips`.
export async function selectOnly(page: Page, ips: string[]): Promise<void> {
  const selected = page.locator('.device-table tbody tr.ant-table-row-selected');
  for (let left = await selected.count(); left > 0; left -= 1) {
    await selected.first().locator('.ant-checkbox-wrapper').click();
  }
  await waitUntil('the selection to clear', async () => (await selected.count()) === 0, kWaitMs);
  await select(page, ips);
}

export async function openTab(page: Page, name: string): Promise<void> {
  await page.getByRole('tab', { name, exact: true }).click();
}

export async function statusOf(page: Page, ip: string): Promise<string> {
  return ((await rowOf(page, ip).locator('.status-cell').textContent()) ?? '').trim();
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
