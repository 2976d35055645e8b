// SPDX-License-Identifier: Apache-2.0
// A pool change read back against the real program and a simulated farm: of three machines that
// all accept the change, one applies it at once, one only after its miner restarts (a delay),
// and one keeps its old pools. The first two end "Verified", the third "Not applied" with what
// differs; the quick filters find each.
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { shoot, startJourney, type Journey } from './support/journey';
import {
  fillPools,
  kStatusWaitMs,
  openTab,
  rowOf,
  scanToEnd,
  selectOnly,
  shownRows,
  statusOf,
  typeFields,
} from './support/operatorPage';

// 127.1.0.70 - 127.1.0.71 kr5, 127.1.0.72 krx, found by a scan of 127.1.0.64/28.
const kFarm = { first: '127.1.0.70', kr5: 2, krx: 1 };
const kAtOnce = '127.1.0.70';
const kDelayed = '127.1.0.71';
const kKeepsOld = '127.1.0.72';
const kIps = [kAtOnce, kDelayed, kKeepsOld];
// Longer than one pause between two reads (3 s), shorter than four.
const kDelayMs = 4000;
// Five reads, 3 s apart, and the answers.
const kReadBackMs = 30_000;

const kPools = [
  { url: 'stratum+tcp://127.1.0.210:3333', user: 'acct.rig1', pwd: 'pool-secret' },
  { url: 'stratum+tcp://127.1.0.211:3333', user: 'acct.rig2', pwd: '' },
  { url: 'stratum+tcp://127.1.0.212:3333', user: 'acct.rig3', pwd: '' },
];

describe('pools read back after a change', () => {
  let journey: Journey;
  let page: Page;
  const reads: Request[] = [];

  const tagsOf = async (ips: string[]) => {
    const rows = await shownRows(page);
    // The kr5 machines of the farm are on the factory pair and carry that tag too.
    const poolCheckTags = (tags: string[]) => tags.filter((tag) => tag !== 'Default password');
    return ips.map((ip) => poolCheckTags(rows.find((row) => row.ip === ip)?.tags ?? []).join(' '));
  };
  const quick = (label: string) => page.locator('.table-toolbar .ant-checkbox-wrapper', { hasText: label });
  const readsOf = (ip: string) => reads.filter((r) => new URL(r.url()).searchParams.get('ip') === ip).length;

  beforeAll(async () => {
    journey = await startJourney({ farm: kFarm });
    page = journey.page;
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/v1/pools') reads.push(request);
    });
    await typeFields(page, { IP4: 64, CIDR: 28 });
    await scanToEnd(journey.op, 'cidr');
  });

  afterAll(async () => {
    await journey?.stop();
  });

  it('verifies two machines and names what differs on the one that kept its old pools', async () => {
    const { farm } = journey;
    // The krx web login takes the page's password, as the kr5 login does.
    await farm.setState(kKeepsOld, { webPassword: 'tulex' });
    await farm.setFaults(kDelayed, { poolChangeDelayMs: kDelayMs });
    await farm.setFaults(kKeepsOld, { poolChangeIgnored: true });
    const oldPools = (await farm.machine(kKeepsOld)).pools;

    await selectOnly(page, kIps);
    await openTab(page, 'Pools');
    await fillPools(page, kPools);
    await page.locator('.ant-checkbox-wrapper', { hasText: 'IP Suffix' }).click();
    await page.getByRole('button', { name: 'Change Pools' }).click();

    // Every machine accepted the change; the Status cell says no more than that.
    for (const ip of kIps) await expect.poll(() => statusOf(page, ip), { timeout: kStatusWaitMs }).toBe('OK');
    expect((await tagsOf([kKeepsOld]))[0]).toBe('Reading pools');
    await shoot(page, 'pools-reading');

    await expect.poll(() => tagsOf(kIps), { timeout: kReadBackMs, interval: 1000 }).toEqual(['Verified', 'Verified', 'Not applied']);
    expect(readsOf(kAtOnce)).toBe(1);
    expect(readsOf(kDelayed)).toBeGreaterThan(1);
    expect(readsOf(kDelayed)).toBeLessThan(5);
    expect(readsOf(kKeepsOld)).toBe(5);

    const suffix = '.0x72';
    const title = await (await rowOf(page, kKeepsOld)).locator('.pool-check').getAttribute('title');
    expect(title?.split('\n')).toEqual(
      kPools.flatMap((pool, i) => [
        `Pool${i + 1} URL: sent "${pool.url}", read "${oldPools[i].url}"`,
        `Pool${i + 1} Worker: sent "${pool.user}${suffix}", read "${oldPools[i].user}"`,
      ]),
    );
    expect((await farm.machine(kKeepsOld)).pools).toEqual(oldPools);
    expect((await farm.machine(kDelayed)).pools.map((pool) => pool.user)).toEqual(kPools.map((pool) => `${pool.user}.0x71`));
    await shoot(page, 'pools-read-back');
  });

  it('finds each outcome with its quick filter', async () => {
    await quick('Not applied').click();
    expect((await shownRows(page)).map((row) => row.ip)).toEqual([kKeepsOld]);
    await shoot(page, 'pools-not-applied');
    await quick('Not applied').click();
    await quick('Verified').click();
    expect((await shownRows(page)).map((row) => row.ip)).toEqual([kAtOnce, kDelayed]);
    await quick('Verified').click();
    await quick('Not read').click();
    expect(await shownRows(page)).toEqual([]);
    await quick('Not read').click();
    expect(journey.op.pageErrors).toEqual([]);
  });
});
