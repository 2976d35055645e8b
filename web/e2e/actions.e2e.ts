// SPDX-License-Identifier: Apache-2.0
// The actions on selected machines against the real program and a simulated farm: locating a kr5
// and a krx machine, a restart with one failing machine, a pool change with the address suffix,
// the pool form's rule, and a firmware upgrade without keeping the settings.
import { createHash, randomBytes } from 'node:crypto';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { shoot, startJourney, type Journey } from './support/journey';
import {
  fillPools,
  kStatusWaitMs,
  openTab,
  pressBatch,
  rowOf,
  scanToEnd,
  selectOnly,
  shownRows,
  statusOf,
  typeFields,
} from './support/operatorPage';

// 127.1.0.20 - 127.1.0.23 kr5, 127.1.0.24 - 127.1.0.25 krx, found by a scan of 127.1.0.16/28.
const kFarm = { first: '127.1.0.20', kr5: 4, krx: 2 };

describe('actions on the selected machines', () => {
  let journey: Journey;
  let page: Page;
  const apiRequests: Request[] = [];

  // One row after the other: each read scrolls the one list.
  const statuses = async (ips: string[]) => {
    const words: string[] = [];
    for (const ip of ips) words.push(await statusOf(page, ip));
    return words;
  };
  const expectStatuses = (ips: string[], words: string[]) =>
    expect.poll(() => statuses(ips), { timeout: kStatusWaitMs }).toEqual(words);

  const batch = (button: string, path: string) => pressBatch(journey.op, button, path);

  const requestsTo = (path: string) => apiRequests.filter((r) => new URL(r.url()).pathname === path);

  beforeAll(async () => {
    journey = await startJourney({ farm: kFarm });
    page = journey.page;
    page.on('request', (request) => {
      if (new URL(request.url()).pathname.startsWith('/api/v1/')) apiRequests.push(request);
    });
    await typeFields(page, { IP4: 16, CIDR: 28 });
    await scanToEnd(journey.op, 'cidr');
    expect((await shownRows(page)).map((row) => row.ip)).toEqual(journey.farm.addresses);
  });

  afterAll(async () => {
    await journey?.stop();
  });

  it("opens a machine's page through the program", async () => {
    await (await rowOf(page, '127.1.0.20')).getByRole('link', { name: '127.1.0.20' }).click();
    await expect.poll(() => journey.op.opened).toEqual(['http://127.1.0.20']);
  });

  it('locates a kr5 and a krx machine and stops locating them', async () => {
    const ips = ['127.1.0.20', '127.1.0.24'];
    await selectOnly(page, ips);
    await openTab(page, 'Operation');

    const locate = await batch('Locate Miner', '/ws/wsLocate');
    expect(JSON.parse(locate.sent[0])).toEqual([
      { ip: '127.1.0.20', type: 'kr5' },
      { ip: '127.1.0.24', type: 'krx' },
    ]);
    await expectStatuses(ips, ['OK', 'OK']);
    for (const ip of ips) expect((await journey.farm.machine(ip)).led).toBe(true);

    await batch('Stop Locate', '/ws/wsStopLocate');
    await expectStatuses(ips, ['OK', 'OK']);
    for (const ip of ips) expect((await journey.farm.machine(ip)).led).toBe(false);
  });

  it('restarts three machines of which one fails', async () => {
    const ips = ['127.1.0.21', '127.1.0.22', '127.1.0.23'];
    await journey.farm.setFaults('127.1.0.23', { commandFails: true });
    await selectOnly(page, ips);
    const restart = await batch('Restart Miner', '/ws/wsReboot');
    expect((JSON.parse(restart.sent[0]) as { ips: string[] }).ips.sort()).toEqual(ips);
    expect(restart.received).toHaveLength(3);
    await expectStatuses(ips, ['OK', 'OK', 'Failed']);
    const button = page.getByRole('button', { name: 'Restart Miner', exact: true });
    expect(await button.isEnabled()).toBe(true);
    expect(await button.getAttribute('class')).not.toContain('ant-btn-loading');
    const reboots = await Promise.all(ips.map(async (ip) => (await journey.farm.machine(ip)).rebootCount));
    expect(reboots).toEqual([1, 1, 0]);
    await journey.farm.setFaults('127.1.0.23', { commandFails: false });
    await shoot(page, 'operation');
  });

  it('changes the pools of a kr5 and a krx machine with the address suffix', async () => {
    const ips = ['127.1.0.21', '127.1.0.25'];
    // The krx web login takes the page's password, as the kr5 login does.
    await journey.farm.setState('127.1.0.25', { webPassword: 'tulex' });
    await selectOnly(page, ips);
    await openTab(page, 'Pools');
    const pools = [
      { url: 'stratum+tcp://127.1.0.200:3333', user: 'acct.rig1', pwd: 'pool-secret-1' },
      { url: 'stratum+tcp://127.1.0.201:3333', user: 'acct.rig2', pwd: '' },
      { url: 'stratum+tcp://127.1.0.202:3333', user: 'acct.rig3', pwd: 'pool-secret-3' },
    ];
    await fillPools(page, pools);
    await page.locator('.ant-checkbox-wrapper', { hasText: 'IP Suffix' }).click();
    await page.getByRole('button', { name: 'Change Pools' }).click();
    await expectStatuses(ips, ['OK', 'OK']);

    const sent = requestsTo('/api/v1/changePools').map((r) => r.postDataJSON() as Record<string, unknown>);
    expect(sent.map((body) => [body.ip, body.type, body.ipSuffix])).toEqual([
      ['127.1.0.21', 'kr5', true],
      ['127.1.0.25', 'krx', true],
    ]);
    for (const ip of ips) {
      const suffix = `.0x${ip.split('.')[3]}`;
      expect((await journey.farm.machine(ip)).pools).toEqual(pools.map((pool) => ({ ...pool, user: pool.user + suffix })));
    }
    const stored = await page.evaluate(() => localStorage.getItem('kestrium-tool-data') ?? '');
    expect(stored).toContain('acct.rig1');
    expect(stored).not.toContain('pool-secret-1');
    await shoot(page, 'pools');

    // A worker left empty is refused by the form: nothing reaches the program or the machines.
    const changes = (await journey.farm.machine('127.1.0.21')).requests['/api/v1/cgminer/changePool'];
    await page.getByLabel('Pool3 Worker', { exact: true }).fill('');
    await page.getByRole('button', { name: 'Change Pools' }).click();
    await page.getByText('Please input worker').waitFor();
    await new Promise((done) => setTimeout(done, 1000));
    expect(requestsTo('/api/v1/changePools')).toHaveLength(2);
    expect((await journey.farm.machine('127.1.0.21')).requests['/api/v1/cgminer/changePool']).toBe(changes);
    await shoot(page, 'pools-worker-missing');
  });

  it('upgrades two machines with a small file, settings not kept', async () => {
    const ips = ['127.1.0.20', '127.1.0.22'];
    const folder = await mkdtemp(join(tmpdir(), 'kestrium-e2e-firmware-'));
    try {
      const image = randomBytes(300 * 1024);
      const file = join(folder, 'firmware-e2e.bin');
      await writeFile(file, image);
      await selectOnly(page, ips);
      await openTab(page, 'Upgrade');
      const start = page.getByRole('button', { name: 'Start Upgrade' });
      expect(await start.isEnabled()).toBe(false);
      await page.locator('.upgrade-keep').click();
      expect(await page.getByRole('checkbox', { name: 'KeepSetting' }).isChecked()).toBe(false);
      await page.locator('.upgrade-panel input[type=file]').setInputFiles(file);
      await page.getByText('firmware-e2e.bin').waitFor();
      await start.click();
      await expectStatuses(ips, ['OK', 'OK']);

      const urls = requestsTo('/api/v1/upgrade').map((r) => new URL(r.url()).searchParams);
      expect(urls.map((query) => [query.get('ip'), query.get('keepSettings')])).toEqual(ips.map((ip) => [ip, 'false']));
      const sha256 = createHash('sha256').update(image).digest('hex');
      for (const ip of ips) {
        expect((await journey.farm.machine(ip)).firmware).toEqual({
          size: image.length,
          sha256,
          fileName: 'firmware-e2e.bin',
          keepSettings: 'false',
          accepted: true,
          count: 1,
        });
      }
      await shoot(page, 'upgrade');
    } finally {
      await rm(folder, { recursive: true, force: true });
    }
    expect(journey.op.pageErrors).toEqual([]);
  });
});
