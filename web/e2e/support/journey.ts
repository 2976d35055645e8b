// SPDX-License-Identifier: Apache-2.0
// One journey file's world: a simulated farm, the real program -headless, and Debian's chromium
// on the guarded operator page. Started once per file and stopped by PID afterwards.
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';

import { launchBrowser, type Browser } from './browser';
import { startFarm, type Farm, type FarmOptions } from './farm';
import { openOperatorPage, type OperatorPage } from './operatorPage';
import { startTool, type Tool } from './tool';

const kShots = fileURLToPath(new URL('../screenshots/', import.meta.url));

export interface JourneyOptions {
  farm: FarmOptions;
  // Members of the stored record at the first load, beside the loopback scan fields.
  record?: Record<string, unknown>;
  // The journey needs the program's IP report listener (UDP 16007).
  reportListener?: boolean;
  // The page's clock starts at this time (and flows on from it) so that the journey can move it.
  clockAt?: Date;
  // Options of the program after -headless.
  toolArgs?: string[];
  // Sets up the farm before the program starts (what a -watch finds at once).
  prepareFarm?: (farm: Farm) => Promise<void>;
}

export interface Journey {
  farm: Farm;
  tool: Tool;
  op: OperatorPage;
  page: Page;
  stop: () => Promise<void>;
}

export async function startJourney(options: JourneyOptions): Promise<Journey> {
  const started: { stop: () => Promise<unknown> }[] = [];
  const stop = async () => {
    for (const part of started.reverse()) await part.stop().catch((error: unknown) => console.error(error));
  };
  try {
    const farm = await startFarm(options.farm);
    started.push(farm);
    await options.prepareFarm?.(farm);
    const tool = await startTool({ reportListener: options.reportListener, args: options.toolArgs });
    started.push(tool);
    const browser: Browser = await launchBrowser();
    started.push({ stop: browser.close });
    if (options.clockAt) await browser.context.clock.install({ time: options.clockAt });
    const op = await openOperatorPage(browser.context, options.record);
    return { farm, tool, op, page: op.page, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// A screenshot for a person to look at (web/e2e/screenshots, not kept in git).
export async function shoot(page: Page, name: string): Promise<void> {
  await mkdir(kShots, { recursive: true });
  await page.screenshot({ path: `${kShots}${name}.png`, animations: 'disabled' });
}

// One figure of a browser run, on a line of its own.
export function figure(name: string, ms: number): void {
  console.log(`[figure] ${name}: ${ms.toFixed(0)} ms`);
}
