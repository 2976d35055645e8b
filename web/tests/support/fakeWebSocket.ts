// SPDX-License-Identifier: Apache-2.0
// A WebSocket stand-in that the test drives: open it, hand it messages, close or break it.
import { vi } from 'vitest';

export class FakeWebSocket {
  static made: FakeWebSocket[] = [];

  readonly sent: string[] = [];
  closedByPage = false;
  onopen: (() => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;

  constructor(readonly url: string) {
    FakeWebSocket.made.push(this);
  }

  send(text: string) {
    this.sent.push(text);
  }

  close() {
    this.closedByPage = true;
    this.onclose?.();
  }

  open() {
    this.onopen?.();
  }

  receive(message: unknown) {
    const data = typeof message === 'string' ? message : JSON.stringify(message);
    this.onmessage?.({ data } as MessageEvent);
  }

  end() {
    this.onclose?.();
  }

  fail() {
    this.onerror?.();
    this.onclose?.();
  }

  sentJson(): unknown[] {
    return this.sent.map((text) => JSON.parse(text) as unknown);
  }
}

// Replaces WebSocket for one test; gives the list of sockets the page made.
export function stubWebSocket(): FakeWebSocket[] {
  FakeWebSocket.made = [];
  vi.stubGlobal('WebSocket', FakeWebSocket);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  return FakeWebSocket.made;
}
