// SPDX-License-Identifier: Apache-2.0
// A farm whose kr5 machines use three different web passwords, against the real program: with the
// Setting tab's further pairs saved, a scan finds every machine, the ones on the factory pair carry
// the "Default password" tag (and its quick filter keeps them), a restart reaches them all, and
// the pairs are stored protected and sent again when the page starts.
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { shoot, startJourney, type Journey } from './support/journey';
import { kStatusWaitMs, openTab, pressBatch, scanToEnd, selectOnly, shownRows, statusOf, typeFields } from './support/operatorPage';

// 127.1.0.70 - 127.1.0.75 kr5 on the passwords in turn, 127.1.0.76 krx, found by a scan of 127.1.0.64/28.
const kPasswords = ['tulex', 'Second-Pw2', 'Third-Pw3'];
const kFarm = { first: '127.1.0.70', kr5: 6, krx: 1, kr5Passwords: kPasswords };
const kFactoryPairMachines = ['127.1.0.70', '127.1.0.73'];

describe('credential sets', () => {
  let journey: Journey;
  let page: Page;
  const listRequests: Request[] = [];

  const tagsByAddress = async () => Object.fromEntries((await shownRows(page)).map((row) => [row.ip, row.tags]));

  beforeAll(async () => {
    journey = await startJourney({ farm: kFarm });
    page = journey.page;
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/v1/setAuthList') listRequests.push(request);
    });
    await typeFields(page, { IP4: 64, CIDR: 28 });
  });

  afterAll(async () => {
    await journey?.stop();
  });

  it('finds every machine with the saved pairs and tags the ones on the factory pair', async () => {
    // Today's pair alone finds the machines on it and the krx machine.
    await scanToEnd(journey.op, 'cidr');
    expect((await shownRows(page)).map((row) => row.ip)).toEqual(['127.1.0.70', '127.1.0.73', '127.1.0.76']);

    await openTab(page, 'Setting');
    for (const [index, password] of kPasswords.slice(1).entries()) {
      await page.getByRole('button', { name: 'Add credentials' }).click();
      await page.getByLabel(`Pair ${index + 1} username`, { exact: true }).fill('admin');
      await page.getByLabel(`Pair ${index + 1} password`, { exact: true }).fill(password);
    }
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Saved successfully').waitFor();
    await shoot(page, 'setting-credential-list');
    expect(listRequests.at(-1)?.postDataJSON()).toEqual({
      list: [
        { username: 'admin', password: 'Second-Pw2' },
        { username: 'admin', password: 'Third-Pw3' },
      ],
    });

    await openTab(page, 'Scan');
    await scanToEnd(journey.op, 'cidr');
    const tags = await tagsByAddress();
    expect(Object.keys(tags).sort()).toEqual(journey.farm.addresses);
    for (const ip of journey.farm.addresses) {
      expect({ ip, tags: tags[ip] }).toEqual({ ip, tags: kFactoryPairMachines.includes(ip) ? ['Default password'] : [] });
    }

    await page.locator('.ant-checkbox-wrapper', { hasText: 'Default password' }).click();
    expect((await shownRows(page)).map((row) => row.ip)).toEqual(kFactoryPairMachines);
    await shoot(page, 'default-password-filter');
    await page.locator('.ant-checkbox-wrapper', { hasText: 'Default password' }).click();
    expect(await shownRows(page)).toHaveLength(journey.farm.addresses.length);
  });

  it('restarts every kr5 machine whatever its password', async () => {
    const ips = journey.farm.kr5;
    await selectOnly(page, ips);
    await openTab(page, 'Operation');
    await pressBatch(journey.op, 'Restart Miner', '/ws/wsReboot');
    const statuses = async () => {
      const words: string[] = [];
      for (const ip of ips) words.push(await statusOf(page, ip));
      return words;
    };
    await expect.poll(statuses, { timeout: kStatusWaitMs }).toEqual(ips.map(() => 'OK'));
    for (const ip of ips) expect((await journey.farm.machine(ip)).rebootCount).toBe(1);
  });

  it('never shows a password to the page, keeps the pairs protected and sends them when the page starts', async () => {
    for (const socket of journey.op.sockets) {
      for (const text of socket.received) for (const password of kPasswords) expect(text).not.toContain(password);
    }
    const stored = await page.evaluate(() => localStorage.getItem('kestrium-tool-data') ?? '');
    expect(stored).not.toContain('Second-Pw2');
    expect(stored).not.toContain('Third-Pw3');

    const before = listRequests.length;
    await page.reload();
    await expect.poll(() => listRequests.length, { timeout: 10_000 }).toBeGreaterThan(before);
    expect(listRequests.at(-1)?.postDataJSON()).toEqual({
      list: [
        { username: 'admin', password: 'Second-Pw2' },
        { username: 'admin', password: 'Third-Pw3' },
      ],
    });
    expect(journey.op.pageErrors).toEqual([]);
  });
});
