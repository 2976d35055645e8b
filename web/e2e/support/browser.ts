// SPDX-License-Identifier: Apache-2.0
// Debian's chromium with a fresh profile, and a guard that lets the page reach the program's own
// origin only. Playwright never downloads a browser here.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium, type BrowserContext } from 'playwright-core';

export const kChromium = '/usr/bin/chromium';

const kFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Browser {
  context: BrowserContext;
  close: () => Promise<void>;
}

// Whether the page may reach `url`: the program's own origin (HTTP and WebSocket) and in-page
// data only.
export function isAllowed(url: string, origin: string): boolean {
  const { protocol, host } = new URL(url);
  if (protocol === 'data:' || protocol === 'blob:' || protocol === 'about:') return true;
  return (protocol === 'http:' || protocol === 'ws:') && host === new URL(origin).host;
}

export async function launchBrowser(): Promise<Browser> {
  const profile = await mkdtemp(join(tmpdir(), 'kestrium-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: kChromium,
    headless: true,
    args: kFlags,
    viewport: { width: 1400, height: 800 },
    // The page turns antd's motion off for it, so screenshots and waits see settled screens.
    reducedMotion: 'reduce',
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// A socket to another host fails in the page itself. (Playwright's routeWebSocket would do it too,
// but it relays every message of the allowed sockets through the test process, which delays a
// scan's messages by tens of milliseconds.)
function socketGuard(origin: string) {
  const allowedHost = new URL(origin).host;
  const Native = window.WebSocket;
  class GuardedWebSocket extends Native {
    constructor(url: string | URL, protocols?: string | string[]) {
      const target = new URL(String(url), location.href);
      if (target.protocol !== 'ws:' || target.host !== allowedHost) {
        throw new DOMException(`the journeys block ${target.href}`, 'SecurityError');
      }
      super(url, protocols);
    }
  }
  window.WebSocket = GuardedWebSocket;
}

// Call it after the journey's own routes: the route added last is asked first.
export async function blockOtherHosts(context: BrowserContext, origin: string): Promise<void> {
  await context.route('**/*', (route) => (isAllowed(route.request().url(), origin) ? route.fallback() : route.abort()));
  await context.addInitScript(socketGuard, origin);
}
