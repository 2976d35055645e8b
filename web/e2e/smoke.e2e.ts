// The page loads with its title and tabs, runs a scan of the simulated farm network (mocked
// socket) and shows each tab; the screenshots are for a person to look at.
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';

import { blockOtherHosts, launchBrowser, type Browser } from './support/browser';
import { deviceRecord, progressMessage } from './support/devices';
import { kEnvelope, mockApi } from './support/mockApi';
import { serveDist, type StaticServer } from './support/staticServer';

const kDist = fileURLToPath(new URL('../dist', import.meta.url));
const kShots = fileURLToPath(new URL('./screenshots/', import.meta.url));

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  server = await serveDist(kDist);
  browser = await launchBrowser();
  await mkdir(kShots, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function shoot(page: Page, name: string) {
  await page.screenshot({ path: `${kShots}${name}.png`, animations: 'disabled' });
}

it('loads, scans the farm network and shows every tab', async () => {
  const { context } = browser;
  await mockApi(context, {
    '/api/v1/ipReport': kEnvelope({ ip: '127.1.0.9', mac: 'aa:bb:cc:00:11:22', time: 1_657_703_109 }),
  });
  const scanRequests: unknown[] = [];
  let finishScan = () => {};
  await context.routeWebSocket(/\/ws\/wsCIDR$/, (socket) => {
    socket.onMessage((text) => {
      const request = JSON.parse(String(text)) as { host: string };
      scanRequests.push(request);
      // Only the simulated farm answers; anything else would be a page fault.
      if (!request.host.startsWith('127.1.0.')) return socket.close();
      socket.send(
        progressMessage(
          [deviceRecord('127.1.0.9', 'kr5', 90_000_000, 80.5), deviceRecord('127.1.0.10', 'krx', 70_000_000, 96)],
          39,
        ),
      );
      finishScan = () => {
        socket.send(progressMessage([deviceRecord('127.1.0.200', 'kr5', 110_000_000, null)], 100));
        socket.close();
      };
    });
  });
  await context.routeWebSocket(/\/ws\/wsLocate$/, (socket) => {
    socket.onMessage((text) => {
      for (const { ip } of JSON.parse(String(text)) as { ip: string }[]) {
        socket.send(JSON.stringify({ code: 200, data: { ip }, message: 'OK' }));
      }
      socket.close();
    });
  });
  await blockOtherHosts(context);

  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors: string[] = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(server.origin);
  await expect.poll(() => page.title()).toBe('Kestrium Tool V0.3.6-20220713');

  const tabs = await page.getByRole('tab').allTextContents();
  expect(tabs).toEqual(['Scan', 'Pools', 'Setting', 'Upgrade', 'Operation', 'IP Report']);

  // The prefilled network must be the simulated one before anything is pressed.
  await expect.poll(() => page.getByLabel('IP1', { exact: true }).inputValue()).toBe('127');
  expect(await page.getByLabel('IP2', { exact: true }).inputValue()).toBe('1');
  await page.getByRole('button', { name: 'CIDR Scan' }).click();
  await page.getByText('39%').waitFor();
  await shoot(page, 'scan-running');
  finishScan();
  await expect.poll(() => page.locator('.ant-table-tbody tr.ant-table-row').count()).toBe(3);
  expect(scanRequests).toEqual([{ host: '127.1.0.0/24', ipFirst: [] }]);
  await page.locator('.ant-table-tbody tr.ant-table-row .ant-checkbox-wrapper').first().click();
  await shoot(page, 'scan');

  await page.getByRole('button', { name: 'CIDR history' }).click();
  await shoot(page, 'scan-history');
  await page.getByRole('button', { name: 'CIDR history' }).click();

  for (const [label, name] of [
    ['Pools', 'pools'],
    ['Setting', 'setting'],
    ['Upgrade', 'upgrade'],
    ['Operation', 'operation'],
    ['IP Report', 'ip-report'],
  ]) {
    await page.getByRole('tab', { name: label }).click();
    if (name === 'operation') {
      await page.getByRole('button', { name: 'Locate Miner' }).click();
      await page.locator('.status-cell', { hasText: 'OK' }).waitFor();
    }
    await shoot(page, name);
  }
  await page.getByRole('button', { name: 'Receive IP Report' }).click();
  await page.getByRole('dialog').getByText('aa:bb:cc:00:11:22').first().waitFor();
  await shoot(page, 'ip-report-dialog');
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'hidden' });
  expect(pageErrors).toEqual([]);
});
