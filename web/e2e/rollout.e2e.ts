// SPDX-License-Identifier: Apache-2.0
// Staged firmware rollouts against the real program and a simulated farm whose machines reboot
// in a second: the pilot and then "Continue", pause and resume, a stop on failures, and a reload
// in the middle that watches the same rollout again.
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { shoot, startJourney, type Journey } from './support/journey';
import { openTab, scanToEnd, selectOnly, shownRows, statusOf, typeFields } from './support/operatorPage';

// 127.1.0.40 - 127.1.0.47 kr5, found by a scan of 127.1.0.32/28.
const kFarm = { first: '127.1.0.40', kr5: 8, krx: 0, args: ['--reboot-seconds', '1'] };
const kRolloutWaitMs = 45_000;
const kImageIdentity = '2.0.0-e2e';

describe('staged firmware rollouts', () => {
  let journey: Journey;
  let page: Page;
  let folder: string;
  let image: string;

  const phase = () => page.locator('.rollout-phase').textContent();
  const counts = () => page.locator('.rollout-counts').textContent();
  const untilPhase = (wanted: string) => expect.poll(phase, { timeout: kRolloutWaitMs }).toBe(wanted);
  const received = async (ips: readonly string[]) => {
    let n = 0;
    for (const ip of ips) if ((await journey.farm.machine(ip)).firmware !== null) n += 1;
    return n;
  };

  const setField = async (name: string, value: number) => {
    const input = page.locator(`.rollout-${name} input`);
    await input.fill(String(value));
    await input.blur();
  };

  // Selects the machines, fills the plan and starts the rollout.
  const start = async (plan: Record<string, number>, autoContinue = false) => {
    await selectOnly(page, journey.farm.kr5);
    await openTab(page, 'Upgrade');
    await page.getByText('Staged rollout').click();
    await page.locator('.upgrade-panel input[type=file]').setInputFiles(image);
    for (const [name, value] of Object.entries(plan)) await setField(name, value);
    const auto = page.getByRole('checkbox', { name: 'Go on after a good pilot' });
    if ((await auto.isChecked()) !== autoContinue) await page.locator('.rollout-auto').click();
    await page.getByRole('button', { name: 'Start Rollout' }).click();
  };

  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), 'kestrium-e2e-rollout-'));
    image = join(folder, 'firmware-rollout.bin');
    await writeFile(image, `firmware ${kImageIdentity}\n${'x'.repeat(200_000)}`);
    journey = await startJourney({ farm: kFarm });
    page = journey.page;
    await typeFields(page, { IP4: 32, CIDR: 28 });
    await scanToEnd(journey.op, 'cidr');
    expect((await shownRows(page)).map((row) => row.ip)).toEqual(journey.farm.addresses);
  });

  beforeEach(async () => {
    await journey.farm.reset();
  });

  afterAll(async () => {
    await journey?.stop();
    await rm(folder, { recursive: true, force: true });
  });

  it('updates the pilot, waits, and updates the rest after Continue', async () => {
    await start({ pilot: 2, batch: 3, maxOffline: 3, comeBackMinutes: 1 });
    await untilPhase('waiting');
    expect(await counts()).toContain('updated 2');
    const [pilot, rest] = [journey.farm.kr5.slice(0, 2), journey.farm.kr5.slice(2)];
    expect(await received(rest)).toBe(0);
    expect(await statusOf(page, pilot[0])).toBe('updated');
    expect(await statusOf(page, rest[0])).toBe('queued');
    await shoot(page, 'rollout-waiting');

    await page.getByRole('button', { name: 'Continue', exact: true }).click();
    await untilPhase('done');
    expect(await counts()).toContain('updated 8');
    for (const ip of journey.farm.kr5) {
      const machine = await journey.farm.machine(ip);
      expect((machine.firmwareIdentity as { miner: string }).miner).toBe(kImageIdentity);
      expect(machine.firmware?.count).toBe(1);
    }
    expect(await statusOf(page, rest[5])).toBe('updated');
  });

  it('starts no new machine while paused, and goes on after Resume', async () => {
    await start({ pilot: 0, batch: 8, maxOffline: 2, comeBackMinutes: 1 });
    await expect.poll(() => received(journey.farm.kr5), { timeout: kRolloutWaitMs }).toBeGreaterThan(0);
    await page.getByRole('button', { name: 'Pause', exact: true }).click();
    await untilPhase('paused');
    // The machine in flight finishes; then nothing more is sent.
    await expect.poll(counts, { timeout: kRolloutWaitMs }).toContain('in flight 0');
    const sent = await received(journey.farm.kr5);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    expect(await received(journey.farm.kr5)).toBe(sent);
    expect(sent).toBeLessThan(8);

    await page.getByRole('button', { name: 'Resume', exact: true }).click();
    await untilPhase('done');
    expect(await counts()).toContain('updated 8');
  });

  it('stops on the failures it was told to stop at, and sends nothing after', async () => {
    const refusing = journey.farm.kr5.slice(3, 5);
    for (const ip of refusing) await journey.farm.setFaults(ip, { upgrade: 'refuse' });
    await start({ pilot: 1, batch: 2, maxOffline: 1, stopAfterFailures: 2, comeBackMinutes: 1 }, true);
    await untilPhase('stopped');
    await expect.poll(counts, { timeout: kRolloutWaitMs }).toContain('failed 2');
    expect(await counts()).toContain('updated 3');
    expect(await received(journey.farm.kr5.slice(5))).toBe(0);
    expect(await statusOf(page, refusing[1])).toBe('failed');
    expect(await statusOf(page, journey.farm.kr5[5])).toBe('skipped');
    // The history keeps every machine's outcome.
    await expect.poll(() => page.locator('.rollout-history .ant-collapse-header').first().textContent()).toContain('failed 2');
    await shoot(page, 'rollout-stopped');
  });

  it('watches the same rollout again after a reload', async () => {
    await start({ pilot: 0, batch: 8, maxOffline: 2, comeBackMinutes: 1 });
    await expect.poll(counts, { timeout: kRolloutWaitMs }).toContain('updated 2');
    await page.reload();
    await openTab(page, 'Upgrade');
    await page.getByText('Staged rollout').click();
    const before = await counts();
    expect(before).toMatch(/updated [2-8]/);
    await untilPhase('done');
    expect(await counts()).toContain('updated 8');
    expect(await page.locator('.rollout-history .ant-collapse-header').count()).toBeGreaterThan(0);
  });
});
