// SPDX-License-Identifier: Apache-2.0
// Watching the farm against the real program and a simulated farm: "Refresh" reads the table's
// machines again (a silent one stays, greyed and counted as "Offline", until it answers), a dead
// pool is counted and shown in the machine's drawer, and the trends of three automatic refreshes
// with moving values are drawn in the drawer and the table.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { temperatureText } from '../src/lib/cellText';
import { HashRate } from '../src/lib/hashRate';
import { shoot, startJourney, type Journey } from './support/journey';
import {
  kStatusWaitMs,
  pressRefresh,
  refreshEnded,
  rowOf,
  scanToEnd,
  selectOnly,
  shownRows,
  stat,
  statusOf,
  typeFields,
} from './support/operatorPage';

// 127.1.0.50 - 127.1.0.52 kr5, 127.1.0.53 - 127.1.0.54 krx, found by a scan of 127.1.0.48/28.
const kFarm = { first: '127.1.0.50', kr5: 3, krx: 2 };
const kSilent = '127.1.0.51';
const kDeadPool = '127.1.0.53';
// The start of a five-minute bucket, so that the first readings share one.
const kClockAt = new Date('2026-03-02T10:00:00');

describe('refresh, drawer and trends', () => {
  let journey: Journey;
  let page: Page;

  const quick = (label: string) => page.locator('.table-toolbar .ant-checkbox-wrapper', { hasText: label });
  const ips = async () => (await shownRows(page)).map((row) => row.ip);
  const rowFacts = async (ip: string) => {
    const row = await rowOf(page, ip);
    return {
      greyed: ((await row.getAttribute('class')) ?? '').includes('device-offline'),
      tag: await row.locator('.offline-tag').count(),
    };
  };
  const averageOf = async (ip: string) => (await shownRows(page)).find((row) => row.ip === ip)?.average;

  const openDrawer = async (ip: string) => {
    await (await rowOf(page, ip)).locator('.name-link').click();
    const drawer = page.locator('.ant-drawer-content');
    await drawer.locator('.machine-head').getByRole('link', { name: ip, exact: true }).waitFor();
    return drawer;
  };
  const closeDrawer = async () => {
    await page.locator('.ant-drawer-close').click();
    await page.locator('.ant-drawer-content').waitFor({ state: 'hidden' });
  };

  beforeAll(async () => {
    journey = await startJourney({ farm: kFarm, clockAt: kClockAt });
    page = journey.page;
    await typeFields(page, { IP4: 48, CIDR: 28 });
    await scanToEnd(journey.op, 'cidr');
  });

  afterAll(async () => {
    await journey?.stop();
  });

  it('keeps a silent machine greyed and counted as Offline until it answers, with the selection kept', async () => {
    const { farm, op } = journey;
    expect(await ips()).toEqual(farm.addresses);
    await selectOnly(page, ['127.1.0.50', kSilent]);
    const silentBefore = await averageOf(kSilent);
    await farm.setFaults(kSilent, { offline: true });
    await farm.setState('127.1.0.52', { mhs5m: 123_450_000 });

    const log = await pressRefresh(op);
    expect(log.sent.map((text) => JSON.parse(text) as unknown)).toEqual([{ ips: farm.addresses }]);
    const data = (JSON.parse(log.received[0]) as { data: { offline: string[] } }).data;
    expect(data.offline).toEqual([kSilent]);

    expect(await rowFacts(kSilent)).toEqual({ greyed: true, tag: 1 });
    expect(await rowFacts('127.1.0.50')).toEqual({ greyed: false, tag: 0 });
    expect(await averageOf(kSilent)).toBe(silentBefore);
    expect(await averageOf('127.1.0.52')).toBe('123.45TH/S');
    // The Status cell keeps to action results.
    expect(await statusOf(page, kSilent)).toBe('');
    expect(await stat(page, 'Offline：')).toBe('1');
    expect(await stat(page, 'Scanned：')).toBe('5');
    expect(await stat(page, 'Selected：')).toBe('2');
    await shoot(page, 'refresh-offline');
    // The filter hides the machines that answered, and with them 127.1.0.50 leaves the selection.
    await quick('Offline').click();
    expect((await shownRows(page)).map((row) => [row.ip, row.tags])).toEqual([[kSilent, ['Offline', 'Default password']]]);
    await quick('Offline').click();
    expect(await stat(page, 'Selected：')).toBe('1');

    await farm.setFaults(kSilent, { offline: false });
    await pressRefresh(op);
    expect(await rowFacts(kSilent)).toEqual({ greyed: false, tag: 0 });
    expect(await stat(page, 'Offline：')).toBe('0');
    expect(await stat(page, 'Selected：')).toBe('1');
    expect(op.pageErrors).toEqual([]);
  });

  it('counts a dead pool as a pool alarm and shows the pools, figures and stats in the drawer', async () => {
    const { farm, op } = journey;
    expect(await stat(page, 'Pool Alarm：')).toBe('0');
    await farm.setState(kDeadPool, { poolStatus: ['Alive', 'Dead', 'Alive'] });
    await pressRefresh(op);
    expect(await stat(page, 'Pool Alarm：')).toBe('1');
    await quick('Pool Alarm').click();
    expect(await ips()).toEqual([kDeadPool]);
    await quick('Pool Alarm').click();

    const machine = await farm.machine(kDeadPool);
    const drawer = await openDrawer(kDeadPool);
    const pools = drawer.locator('.machine-pools');
    await pools.locator('tbody tr').first().waitFor({ timeout: kStatusWaitMs });
    const cells = async (column: number) => pools.locator(`tbody tr td:nth-child(${column})`).allTextContents();
    expect(await cells(1)).toEqual(machine.pools.map((pool) => pool.url));
    expect(await cells(2)).toEqual(machine.pools.map((pool) => pool.user));
    expect(await cells(3)).toEqual(['Alive', 'Dead', 'Alive']);
    expect(await pools.locator('tbody tr:nth-child(2) td:nth-child(3) .alarm').count()).toBe(1);
    // The first pool that is alive is the one the machine works for.
    expect(await cells(6)).toEqual(['true', 'false', 'false']);
    const summary = drawer.locator('.machine-summary');
    expect(await summary.locator('.ant-descriptions-item-label').allTextContents()).toEqual([
      'Hardware Errors',
      'Device Hardware%',
      'Device Rejected%',
    ]);
    const figures = await summary.locator('.ant-descriptions-item-content').allTextContents();
    expect(figures.map(Number).every(Number.isFinite)).toBe(true);
    const groups = await drawer.locator('.machine-stats-group .ant-descriptions-title').allTextContents();
    expect(groups).toContain('STATS 2');
    expect(await drawer.getByText(/^Read at \d\d:\d\d:\d\d$/).count()).toBe(1);
    await shoot(page, 'machine-drawer');
    await drawer.locator('.machine-stats').scrollIntoViewIfNeeded();
    await shoot(page, 'machine-drawer-stats');
    await closeDrawer();
  });

  it('draws the trends of three automatic refreshes with moving values', async () => {
    const { farm, op } = journey;
    const watched = '127.1.0.50';
    await page.locator('.refresh-auto-select').click();
    await page.locator('.ant-select-item-option', { hasText: 'Every 5 minutes' }).click();

    const expected: { average: string; temperature: string }[] = [];
    for (let round = 0; round < 3; round += 1) {
      await farm.driftStep();
      const before = op.sockets.length;
      await page.clock.fastForward('05:00');
      await refreshEnded(op, before);
      const machine = await farm.machine(watched);
      expected.push({ average: HashRate(machine.mhs5m), temperature: temperatureText(machine.temperature) });
    }
    expect(new Set(expected.map((point) => point.average)).size).toBe(3);

    const drawer = await openDrawer(watched);
    const points = async (label: string) =>
      (await drawer.locator(`svg[aria-label="${label} trend"] circle title`).allTextContents()).map((text) => text.split(' ')[1]);
    // The readings before the clock moved share the first bucket; then one point a refresh.
    const averages = await points('Average HashRate');
    expect(averages).toHaveLength(4);
    expect(averages.slice(1)).toEqual(expected.map((point) => point.average));
    expect((await points('Temperature')).slice(1)).toEqual(expected.map((point) => point.temperature));
    await shoot(page, 'trends-drawer');
    await closeDrawer();

    const spark = (await rowOf(page, watched)).locator('svg.spark-line polyline');
    expect((await spark.getAttribute('points'))?.split(' ')).toHaveLength(4);
    await shoot(page, 'trends-table');
    expect(op.pageErrors).toEqual([]);
  });
});
