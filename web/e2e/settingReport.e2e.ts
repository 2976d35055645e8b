// SPDX-License-Identifier: Apache-2.0
// The Setting and IP Report tabs against the real program and a simulated farm: saved credentials
// are the ones of the program's next kr5 login, and a machine's IP report shows in the dialog and
// stays in its history.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { shoot, startJourney, type Journey } from './support/journey';
import { openTab, rowOf, scanToEnd, selectOnly, statusOf, typeFields } from './support/operatorPage';

// 127.1.0.40 - 127.1.0.41 kr5, 127.1.0.42 krx, found by a scan of 127.1.0.32/28.
const kFarm = { first: '127.1.0.40', kr5: 2, krx: 1 };
const kTimeText = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;

describe('Setting and IP Report', () => {
  let journey: Journey;
  let page: Page;

  beforeAll(async () => {
    journey = await startJourney({ farm: kFarm, reportListener: true });
    page = journey.page;
    await typeFields(page, { IP4: 32, CIDR: 28 });
    await scanToEnd(journey.op, 'cidr');
  });

  afterAll(async () => {
    await journey?.stop();
  });

  it("makes saved credentials the program's next kr5 login", async () => {
    const ip = '127.1.0.40';
    const credentials = { username: 'operator', password: 'n3w-Secret' };
    await journey.farm.setState(ip, { webUser: credentials.username, webPassword: credentials.password });
    await selectOnly(page, [ip]);
    await openTab(page, 'Operation');
    // The program still logs in with the start credentials, which this machine now refuses.
    await page.getByRole('button', { name: 'Locate Miner' }).click();
    await expect.poll(() => statusOf(page, ip), { timeout: 20_000 }).toBe('Failed');

    await openTab(page, 'Setting');
    await page.getByLabel('Username', { exact: true }).fill(credentials.username);
    await page.getByLabel('Password', { exact: true }).fill(credentials.password);
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Saved successfully').waitFor();
    await shoot(page, 'setting');

    await openTab(page, 'Operation');
    await page.getByRole('button', { name: 'Locate Miner' }).click();
    await expect.poll(() => statusOf(page, ip), { timeout: 20_000 }).toBe('OK');
    const machine = await journey.farm.machine(ip);
    expect(machine.led).toBe(true);
    expect(JSON.parse(machine.lastRequests['/api/v1/auth/login'].body)).toEqual(credentials);
    const stored = await page.evaluate(() => localStorage.getItem('kestrium-tool-data') ?? '');
    expect(stored).toContain(credentials.username);
    expect(stored).not.toContain(credentials.password);
  });

  it('shows a machine\'s IP report and keeps it in the history', async () => {
    await openTab(page, 'IP Report');
    await page.getByText('Saved successfully').waitFor({ state: 'hidden' });
    await shoot(page, 'ip-report');
    const dialog = page.getByRole('dialog');
    const latest = dialog.locator('.report-latest');
    const latestValue = (row: string) => latest.locator('tr', { hasText: row }).locator('td');
    await page.getByRole('button', { name: 'Receive IP Report' }).click();
    await dialog.getByText('Receiving IP Report...').waitFor();
    expect(await latest.locator('td').allTextContents()).toEqual(['-', '-', '-']);

    await journey.farm.report('127.1.0.42', 'a4:5e:60:00:00:42', '127.1.0.42');
    await expect.poll(() => latestValue('MAC').textContent(), { timeout: 10_000 }).toBe('a4:5e:60:00:00:42');
    expect(await latestValue('IP').textContent()).toBe('127.1.0.42');
    expect(await latestValue('Time').textContent()).toMatch(kTimeText);
    await shoot(page, 'ip-report-dialog');
    await latestValue('IP').getByRole('link').click();
    await expect.poll(() => journey.op.opened).toEqual(['http://127.1.0.42']);

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'Receive IP Report' }).click();
    await dialog.getByText('Receiving IP Report...').waitFor();
    const history = dialog.locator('.report-history tbody tr.ant-table-row');
    await expect.poll(() => history.count()).toBe(1);
    expect(await latest.locator('td').allTextContents()).toEqual(['-', '-', '-']);
    expect(await history.first().locator('td').allTextContents()).toEqual([
      '127.1.0.42',
      'a4:5e:60:00:00:42',
      '127.1.0.42',
      expect.stringMatching(kTimeText),
    ]);

    // A later report from another machine goes to the front, also within the same second.
    await journey.farm.report('127.1.0.41', 'a4:5e:60:00:00:41', '127.1.0.41');
    await expect.poll(() => history.count(), { timeout: 10_000 }).toBe(2);
    expect(await history.locator('td:first-child').allTextContents()).toEqual(['127.1.0.41', '127.1.0.42']);
    await shoot(page, 'ip-report-history');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    expect(await (await rowOf(page, '127.1.0.41')).count()).toBe(1);
    expect(journey.op.pageErrors).toEqual([]);
  });
});
