// SPDX-License-Identifier: Apache-2.0
// The filter above the table against the real program and a simulated farm: quick filters and
// the text filter narrow the rows, hidden rows leave the selection, the header box selects only
// the rows shown, and an action reaches only them; "Export CSV" downloads the rows shown in the
// table's order.
import { readFile } from 'node:fs/promises';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { shoot, startJourney, type Journey } from './support/journey';
import {
  headerBox,
  kStatusWaitMs,
  openTab,
  pressBatch,
  scanToEnd,
  shownRows,
  sortBy,
  stat,
  statusOf,
  typeFields,
} from './support/operatorPage';

// 127.1.0.50 - 127.1.0.53 kr5, 127.1.0.54 - 127.1.0.55 krx, found by a scan of 127.1.0.48/28.
const kFarm = { first: '127.1.0.50', kr5: 4, krx: 2 };

describe('filter and export', () => {
  let journey: Journey;
  let page: Page;

  const ips = async () => (await shownRows(page)).map((row) => row.ip);
  const filterBox = () => page.getByLabel('Filter', { exact: true });
  const quick = (label: string) => page.locator('.table-toolbar .ant-checkbox-wrapper', { hasText: label });

  const batch = (button: string, path: string) => pressBatch(journey.op, button, path);

  beforeAll(async () => {
    journey = await startJourney({ farm: kFarm });
    page = journey.page;
    await typeFields(page, { IP4: 48, CIDR: 28 });
  });

  afterAll(async () => {
    await journey?.stop();
  });

  it('acts only on the rows the filter shows', async () => {
    const { farm } = journey;
    await scanToEnd(journey.op, 'cidr');
    expect(await ips()).toEqual(farm.addresses);

    // Every machine located, of which 127.1.0.51 fails.
    await farm.setFaults('127.1.0.51', { commandFails: true });
    await headerBox(page).click();
    expect(await stat(page, 'Selected：')).toBe('6');
    await openTab(page, 'Operation');
    await batch('Locate Miner', '/ws/wsLocate');
    await expect.poll(() => statusOf(page, '127.1.0.51'), { timeout: kStatusWaitMs }).toBe('Failed');
    await farm.setFaults('127.1.0.51', { commandFails: false });

    // "Failed" hides the five others and drops them from the selection.
    await quick('Failed').click();
    expect(await ips()).toEqual(['127.1.0.51']);
    expect(await stat(page, 'Shown：')).toBe('1');
    expect(await stat(page, 'Scanned：')).toBe('6');
    expect(await stat(page, 'Selected：')).toBe('1');
    await quick('Failed').click();
    expect(await page.locator('.stats-item', { hasText: 'Shown：' }).count()).toBe(0);
    expect(await stat(page, 'Selected：')).toBe('1');

    // The text filter hides the failed machine; the header box then selects the one row shown.
    await filterBox().fill('0.53');
    expect(await ips()).toEqual(['127.1.0.53']);
    expect(await stat(page, 'Selected：')).toBe('0');
    await headerBox(page).click();
    expect(await stat(page, 'Selected：')).toBe('1');
    await shoot(page, 'filter-selected');

    const stop = await batch('Stop Locate', '/ws/wsStopLocate');
    expect(JSON.parse(stop.sent[0])).toEqual([{ ip: '127.1.0.53', type: 'kr5' }]);
    await expect.poll(() => statusOf(page, '127.1.0.53'), { timeout: kStatusWaitMs }).toBe('OK');
    // Only the machine shown stopped; the failed one never lit.
    const leds = await Promise.all(farm.addresses.map(async (ip) => (await farm.machine(ip)).led));
    expect(leds).toEqual(farm.addresses.map((ip) => ip !== '127.1.0.51' && ip !== '127.1.0.53'));

    await filterBox().fill('');
    expect(await ips()).toEqual(farm.addresses);
    expect(await stat(page, 'Selected：')).toBe('1');
    await openTab(page, 'Scan');
  });

  it('exports the rows shown, in the table order, as a CSV download', async () => {
    const { farm } = journey;
    // Machine texts with a comma, quotes, a non-ASCII sign and a formula.
    await farm.setState('127.1.0.52', {
      minerType: 'Rig, "7"',
      model: '℃-S',
      temperature: 99,
      pools: [{ url: '=HYPERLINK("http://x")' }, {}, {}],
    });
    for (const ip of ['127.1.0.50', '127.1.0.54']) await farm.setState(ip, { temperature: 99 });
    await scanToEnd(journey.op, 'cidr');
    // Temperature alarms only, by address from the highest.
    await quick('Temperature Alarm').click();
    await sortBy(page, 'IP');
    await sortBy(page, 'IP');
    const shown = await shownRows(page);
    expect(shown.map((row) => row.ip)).toEqual(['127.1.0.54', '127.1.0.52', '127.1.0.50']);
    await shoot(page, 'filter-export');

    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
    expect(download.suggestedFilename()).toMatch(/^kestrium-devices-\d{8}-\d{6}\.csv$/);
    const text = await readFile(await download.path(), 'utf8');
    expect(text.startsWith('\uFEFF')).toBe(true);
    const lines = text.slice(1).split('\r\n');
    expect(lines[0]).toBe('IP,Name,Average HashRate,Realtime HashRate,Temperature,Pool1 URL,Pool2 URL,Pool3 URL,Uptime,Status,Type');
    expect(lines.at(-1)).toBe('');
    const type = (ip: string) => (farm.kr5.includes(ip) ? 'kr5' : 'krx');
    const plain = (row: (typeof shown)[number]) =>
      [row.ip, row.name, row.average, row.realtime, row.temperature, ...row.pools, row.uptime, row.status, type(row.ip)].join(',');
    const odd = shown[1];
    expect(lines.slice(1, -1)).toEqual([
      plain(shown[0]),
      [
        '127.1.0.52',
        '"Rig, ""7"" ℃-S"',
        odd.average,
        odd.realtime,
        '99.00℃',
        '"\'=HYPERLINK(""http://x"")"',
        odd.pools[1],
        odd.pools[2],
        odd.uptime,
        odd.status,
        'kr5',
      ].join(','),
      plain(shown[2]),
    ]);
    expect(journey.op.pageErrors).toEqual([]);
  });
});
