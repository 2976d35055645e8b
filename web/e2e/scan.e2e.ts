// SPDX-License-Identifier: Apache-2.0
// The table and the scan against the real program and a simulated farm: the page loads with the
// program's version, a range scan fills the table group by group, a repeated scan sends the known
// addresses first, stop keeps the rows, sorting, the alarm colours and counts for the thresholds,
// hash rates a machine gives only in GH/s, and the selection count.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { HashRate } from '../src/lib/hashRate';
import type { MachineState } from './support/farm';
import { figure, shoot, startJourney, type Journey } from './support/journey';
import {
  fieldValues,
  headerBox,
  kLoopbackFields,
  openTab,
  pageMarks,
  scanToEnd,
  select,
  shownRows,
  sortBy,
  startScan,
  stat,
  type SocketLog,
} from './support/operatorPage';
import { kToolOrigin } from './support/tool';

// 127.1.0.95 - 127.1.0.102 kr5, 127.1.0.103 - 127.1.0.106 krx: the range 127.1.0.1 ~ 127.1.0.250
// (the stored fields) puts six machines in its first group of 100 and six in its second.
const kFarm = { first: '127.1.0.95', kr5: 8, krx: 4 };
const kRangeId = '127.1.0.1~127.1.0.250';
// A silent machine holds its group for the 3 s request limit: time to look at the page mid-scan.
const kSilent = '127.1.0.106';

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `127.1.0.${from + i}`);

interface Progress {
  devices: string[];
  progress: number;
}

function progressOf(log: SocketLog): Progress[] {
  return log.received.map((text) => {
    const { data } = JSON.parse(text) as { data: { devices: { ip: string }[]; progress: number } };
    return { devices: data.devices.map((device) => device.ip), progress: data.progress };
  });
}

// Records every progress text the busy overlay shows.
async function watchProgressTexts(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { progressSeen: string[] }).progressSeen = seen;
    new MutationObserver(() => {
      const text = document.querySelector('.scan-progress')?.textContent;
      if (text && seen[seen.length - 1] !== text) seen.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  return () => page.evaluate(() => (window as unknown as { progressSeen: string[] }).progressSeen);
}

const isTemperatureAlarm = (t: number | null, lower: number, upper: number) => !(t !== null && t > lower && t < upper);
const isHashRateAlarm = (mhs: number, lowerTHs: number) => !(mhs > lowerTHs * 1_000_000);

describe('scan and table', () => {
  let journey: Journey;
  let page: Page;

  beforeAll(async () => {
    journey = await startJourney({ farm: kFarm });
    page = journey.page;
  });

  afterAll(async () => {
    await journey?.stop();
  });

  it('loads with the versioned title, the six tabs and an empty table', async () => {
    const version = ((await (await fetch(`${kToolOrigin}/api/v1/version`)).json()) as { data: { version: string } }).data.version;
    expect(version).not.toBe('');
    await expect.poll(() => page.title()).toBe(`Kestrium Tool ${version}`);
    const tabs = await page.getByRole('tab').allTextContents();
    expect(tabs).toEqual(['Scan', 'Pools', 'Setting', 'Upgrade', 'Operation', 'IP Report']);
    await page.locator('.device-table .ant-table').waitFor();
    for (const [label, value] of [
      ['Scanned：', '0'],
      ['Selected：', '0'],
      ['Temperature Alarm：', '0'],
      ['HashRate Alarm：', '0'],
      ['Total HashRate：', '0.00MH/S'],
    ]) {
      expect(await stat(page, label)).toBe(value);
    }
    // The stored loopback fields, never the host's network.
    expect({ ...(await fieldValues(page, 'cidr')), ...(await fieldValues(page, 'range')) }).toEqual(kLoopbackFields);
    figure('navigation start to table drawn, first load', (await pageMarks(page)).tableDrawn!);
    const files = await page.evaluate(() =>
      (performance.getEntriesByType('resource') as PerformanceResourceTiming[])
        .filter((entry) => /\/index\.(js|css)$/.test(entry.name))
        .map((entry) => ({ name: new URL(entry.name).pathname, wire: entry.transferSize, size: entry.decodedBodySize })),
    );
    for (const file of files) console.log(`[figure] ${file.name}: ${file.wire} bytes over the wire, ${file.size} bytes decoded`);
    await page.reload();
    await page.locator('.device-table .ant-table').waitFor();
    figure('navigation start to table drawn, reload', (await pageMarks(page)).tableDrawn!);
  });

  it('fills the table group by group with progress 0% to 100%', async () => {
    await journey.farm.setFaults(kSilent, { silent: true });
    const progressTexts = await watchProgressTexts(page);
    const pressedAt = await page.evaluate(() => performance.now());
    const log = await startScan(journey.op, 'range');

    // The first group is in while the second is still held by the silent machine.
    await page.locator('.scan-progress', { hasText: /^40%$/ }).waitFor();
    expect((await shownRows(page)).length).toBe(6);
    expect(await page.getByRole('button', { name: 'stop scanning' }).isVisible()).toBe(true);
    await shoot(page, 'scan-running');

    await expect.poll(() => log.closed, { timeout: 30_000 }).toBe(true);
    expect(JSON.parse(log.sent[0])).toEqual({ ip1: 127, ip2: 1, ip3: 0, ip4: 1, ip5: 0, ip6: 250, ipFirst: [] });
    expect(progressOf(log)).toEqual([
      { devices: range(95, 100), progress: 40 },
      { devices: range(101, 105), progress: 80 },
      { devices: [], progress: 100 },
    ]);
    await page.getByRole('button', { name: 'stop scanning' }).waitFor({ state: 'hidden' });
    expect((await shownRows(page)).map((row) => row.ip)).toEqual(range(95, 105));
    expect(await stat(page, 'Scanned：')).toBe('11');
    // The overlay showed 0% and then rising figures of the frames; two frames close together may
    // be drawn as one, but the first group's stood for the silent machine's 3 s.
    const shown = (await progressTexts()).map((text) => Number(text.replace('%', '')));
    expect(shown.slice(0, 2)).toEqual([0, 40]);
    expect(shown.every((value, i) => i === 0 || value > shown[i - 1])).toBe(true);
    expect(shown.slice(1).every((value) => [40, 80, 100].includes(value))).toBe(true);

    const { firstRows } = await pageMarks(page);
    figure('scan pressed to first rows', firstRows! - pressedAt);
    figure('navigation start to first rows of a scan', firstRows!);
  });

  it('sends the addresses of the table first on a second scan and keeps one history entry', async () => {
    const before = (await shownRows(page)).map((row) => row.ip);
    const log = await scanToEnd(journey.op, 'range');

    expect(JSON.parse(log.sent[0])).toMatchObject({ ipFirst: before });
    const progress = progressOf(log);
    // 11 of 250 addresses first: 4%.
    expect(progress[0]).toEqual({ devices: before, progress: 4 });
    expect(progress.at(-1)?.progress).toBe(100);
    expect(progress.flatMap((p) => p.devices).sort()).toEqual([...before].sort());

    const stored = await page.evaluate(() => localStorage.getItem('kestrium-tool-data') ?? '{}');
    const { historyScan } = JSON.parse(stored) as { historyScan: { id: string }[] };
    expect(historyScan.map((entry) => entry.id)).toEqual([kRangeId]);
    await page.getByRole('button', { name: 'IP Range history' }).click();
    await expect.poll(() => page.getByRole('option').allTextContents()).toEqual([kRangeId]);
    await shoot(page, 'scan-history');
    await page.getByRole('button', { name: 'IP Range history' }).click();
    await page.getByRole('listbox').waitFor({ state: 'hidden' });
  });

  it('keeps the rows found so far when the scan is stopped', async () => {
    const log = await startScan(journey.op, 'range');
    // The known machines come first; the rest's first group waits on the silent machine.
    await page.locator('.scan-progress', { hasText: /^4%$/ }).waitFor();
    await page.getByRole('button', { name: 'stop scanning' }).click();
    await page.getByRole('button', { name: 'stop scanning' }).waitFor({ state: 'hidden' });
    expect((await shownRows(page)).length).toBe(11);
    // The program notices only when its next send fails, once the silent machine's group is done;
    // whatever it still sent meanwhile never reaches the table.
    await expect.poll(() => log.closed, { timeout: 10_000 }).toBe(true);
    await new Promise((done) => setTimeout(done, 500));
    expect((await shownRows(page)).length).toBe(11);
    expect(await stat(page, 'Scanned：')).toBe('11');
  });

  it('sorts by IP and by temperature', async () => {
    await journey.farm.setFaults(kSilent, { silent: false });
    const temperatures = [83.5, 79, 88.25, 80.5, 86, 81.75, 78.5, 89, 84.25, 82, 87.5, 85];
    for (const [i, ip] of journey.farm.addresses.entries()) await journey.farm.setState(ip, { temperature: temperatures[i] });
    await scanToEnd(journey.op, 'range');
    const arrival = (await shownRows(page)).map((row) => row.ip);
    expect([...arrival].sort()).toEqual([...journey.farm.addresses].sort());

    const ips = async () => (await shownRows(page)).map((row) => row.ip);
    const ascending = range(95, 106);
    await sortBy(page, 'IP');
    expect(await ips()).toEqual(ascending);
    await sortBy(page, 'IP');
    expect(await ips()).toEqual([...ascending].reverse());
    await sortBy(page, 'IP');
    expect(await ips()).toEqual(arrival);

    const byTemperature = [...journey.farm.addresses].sort(
      (a, b) => temperatures[journey.farm.addresses.indexOf(a)] - temperatures[journey.farm.addresses.indexOf(b)],
    );
    await sortBy(page, 'Temperature');
    const shown = await shownRows(page);
    expect(shown.map((row) => row.ip)).toEqual(byTemperature);
    expect(shown.map((row) => parseFloat(row.temperature))).toEqual([...temperatures].sort((a, b) => a - b));
    await sortBy(page, 'Temperature');
    expect(await ips()).toEqual([...byTemperature].reverse());
    await sortBy(page, 'Temperature');
    expect(await ips()).toEqual(arrival);
  });

  it('colours and counts the alarms for the thresholds', async () => {
    const { farm } = journey;
    await farm.setState('127.1.0.96', { temperature: 97 });
    await farm.setState('127.1.0.97', { temperature: null });
    await farm.setState('127.1.0.98', { mhs5m: 62_000_000 });
    // Exactly at both default limits: alarms, since only values strictly inside are in order.
    await farm.setState('127.1.0.104', { temperature: 75, mhs5m: 75_000_000 });
    await scanToEnd(journey.op, 'range');
    const machines: MachineState[] = await Promise.all(farm.addresses.map((ip) => farm.machine(ip)));

    const check = async (hashRateLower: number, temperatureLower: number, temperatureUpper: number) => {
      const rows = await shownRows(page);
      expect(rows).toHaveLength(machines.length);
      for (const row of rows) {
        const machine = machines.find((m) => m.ip === row.ip)!;
        const expected = [
          ...(isHashRateAlarm(machine.mhs5m, hashRateLower) ? ['Average HashRate'] : []),
          ...(isTemperatureAlarm(machine.temperature, temperatureLower, temperatureUpper) ? ['Temperature'] : []),
        ];
        expect({ ip: row.ip, alarms: row.alarms }).toEqual({ ip: machine.ip, alarms: expected });
      }
      const temperatureAlarms = machines.filter((m) => isTemperatureAlarm(m.temperature, temperatureLower, temperatureUpper));
      const hashRateAlarms = machines.filter((m) => isHashRateAlarm(m.mhs5m, hashRateLower));
      expect(await stat(page, 'Temperature Alarm：')).toBe(String(temperatureAlarms.length));
      expect(await stat(page, 'HashRate Alarm：')).toBe(String(hashRateAlarms.length));
      return { temperatureAlarms: temperatureAlarms.length, hashRateAlarms: hashRateAlarms.length };
    };

    expect(await check(75, 75, 95)).toEqual({ temperatureAlarms: 3, hashRateAlarms: 2 });
    const missing = (await shownRows(page)).find((row) => row.ip === '127.1.0.97')!;
    expect(missing.temperature).toBe('0℃');
    expect(await stat(page, 'Total HashRate：')).toBe(HashRate(machines.reduce((sum, m) => sum + m.mhs5m, 0)));
    await shoot(page, 'scan');

    await openTab(page, 'Setting');
    const number = (label: string, value: number) => page.getByLabel(label, { exact: true }).fill(String(value));
    await number('HashRate lower limit(TH/s)', 100);
    await number('Temperature lower limit(℃)', 80);
    await number('Temperature upper limit(℃)', 88);
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Saved successfully').waitFor();
    const strict = await check(100, 80, 88);
    expect(strict.temperatureAlarms).toBeGreaterThan(3);
    expect(strict.hashRateAlarms).toBeGreaterThan(2);
    await openTab(page, 'Scan');
  });

  it('reads hash rates given only in GH/s', async () => {
    const { farm } = journey;
    const ip = '127.1.0.99';
    await farm.setFaults(ip, { dialect: 'ghsOnly' });
    await farm.setState(ip, { mhs5s: 91_500_000, mhs5m: 90_250_000 });
    await scanToEnd(journey.op, 'range');
    const row = (await shownRows(page)).find((shown) => shown.ip === ip)!;
    expect({ average: row.average, realtime: row.realtime }).toEqual({ average: '90.25TH/S', realtime: '91.50TH/S' });
    const machines: MachineState[] = await Promise.all(farm.addresses.map((address) => farm.machine(address)));
    expect(await stat(page, 'Total HashRate：')).toBe(HashRate(machines.reduce((sum, m) => sum + m.mhs5m, 0)));
    await farm.setFaults(ip, { dialect: 'clean' });
  });

  it('counts the selection with "Selected："', async () => {
    expect(await stat(page, 'Selected：')).toBe('0');
    await select(page, ['127.1.0.95', '127.1.0.103']);
    expect(await stat(page, 'Selected：')).toBe('2');
    const all = headerBox(page);
    await all.click();
    expect(await stat(page, 'Selected：')).toBe('12');
    await all.click();
    expect(await stat(page, 'Selected：')).toBe('0');

    // A new scan clears the selection and its check marks.
    await select(page, ['127.1.0.96']);
    expect(await stat(page, 'Selected：')).toBe('1');
    await scanToEnd(journey.op, 'range');
    expect(await stat(page, 'Selected：')).toBe('0');
    expect(await page.locator('.device-table .ant-checkbox-checked').count()).toBe(0);
    expect(journey.op.pageErrors).toEqual([]);
  });
});
