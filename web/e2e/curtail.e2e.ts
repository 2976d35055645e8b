// SPDX-License-Identifier: Apache-2.0
// Curtailment from the Operation tab against the real program and a simulated farm: the
// selection put to sleep for a few minutes and stopped early, and a page that reloads in the
// middle of an event attaching to it again. Short verify and check times keep them to seconds.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { shoot, startJourney, type Journey } from './support/journey';
import { openTab, scanToEnd, selectOnly, shownRows, statusOf, typeFields } from './support/operatorPage';

// 127.1.0.140 - 127.1.0.142 kr5, found by a scan of 127.1.0.128/28; the last one asleep before.
const kFarm = { first: '127.1.0.140', kr5: 3, krx: 0 };
const kOwn = ['127.1.0.140', '127.1.0.141'];
const kAsleepBefore = '127.1.0.142';
const kEventWaitMs = 30_000;

describe('curtailment', () => {
  let journey: Journey;
  let page: Page;

  const phase = () => page.getByTestId('curtail-phase').textContent();
  const count = async (name: string) => (await page.locator(`[data-count="${name}"]`).textContent()) ?? '';
  const masks = async () => Promise.all(journey.farm.addresses.map(async (ip) => (await journey.farm.machine(ip)).workMask));

  const curtail = async (minutes: number) => {
    await page.getByRole('spinbutton', { name: 'minutes' }).fill(String(minutes));
    await page.getByRole('spinbutton', { name: 'verify seconds' }).fill('5');
    await page.getByRole('spinbutton', { name: 'check seconds' }).fill('1');
    await page.getByRole('button', { name: 'Curtail', exact: true }).click();
    await expect.poll(phase, { timeout: kEventWaitMs }).toBe('holding');
  };
  const stop = async () => {
    await page.getByRole('button', { name: 'Stop', exact: true }).click();
    await expect.poll(phase, { timeout: kEventWaitMs }).toBe('stopped');
  };

  beforeAll(async () => {
    journey = await startJourney({
      farm: kFarm,
      prepareFarm: (farm) => farm.setState(kAsleepBefore, { workMask: '0x0' }).then(() => undefined),
    });
    page = journey.page;
    await typeFields(page, { IP4: 128, CIDR: 28 });
    await scanToEnd(journey.op, 'cidr');
    expect((await shownRows(page)).map((row) => row.ip)).toEqual(journey.farm.addresses);
  });

  afterAll(async () => {
    await journey?.stop();
  });

  it('curtails the selection for a few minutes and stops early', async () => {
    await selectOnly(page, [...kOwn, kAsleepBefore]);
    await openTab(page, 'Operation');
    await curtail(3);
    expect(await count('own')).toBe('Own 2');
    expect(await count('alreadyOff')).toBe('Already off 1');
    await expect.poll(() => statusOf(page, kOwn[0]), { timeout: kEventWaitMs }).toContain('asleep');
    expect(await statusOf(page, kAsleepBefore)).toContain('alreadyOff');
    expect(await masks()).toEqual(['0x0', '0x0', '0x0']);
    await shoot(page, 'curtailment');

    await stop();
    expect(await count('resumed')).toBe('Resumed 2');
    expect(await statusOf(page, kOwn[1])).toContain('resumed');
    expect(await masks()).toEqual(['0xf', '0xf', '0x0']);
  });

  it('attaches again to the running event after a reload', async () => {
    await selectOnly(page, kOwn);
    await openTab(page, 'Operation');
    await curtail(3);
    const started = journey.op.sockets.filter((s) => s.path === '/ws/wsCurtail').at(-1)!;
    const event = (JSON.parse(started.received.at(-1)!) as { data: { event: string } }).data.event;

    await page.reload();
    await openTab(page, 'Operation');
    await expect.poll(phase, { timeout: kEventWaitMs }).toBe('holding');
    const attached = journey.op.sockets.filter((s) => s.path === '/ws/wsCurtail').at(-1)!;
    expect(attached).not.toBe(started);
    expect(JSON.parse(attached.sent[0])).toEqual({ attach: event });
    expect(await count('asleep')).toBe('Asleep 2');
    expect(await masks()).toEqual(['0x0', '0x0', '0x0']);

    await stop();
    expect(await masks()).toEqual(['0xf', '0xf', '0x0']);
  });
});
