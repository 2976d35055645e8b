// One WebSocket job of the page: open, send the request, take messages until the backend
// closes. A connection error and the close that follows it end the job once.

export type SocketHandler = (event: MessageEvent) => void;

// "ws://" + the host and port of the page's own address + the path.
export function socketAddress(path: string): string {
  return `ws://${window.location.host}${path}`;
}

export class SocketClient {
  webSocket: WebSocket | null = null;

  initWebSocket(address: string, onOpen: () => void, onMessage: SocketHandler, onEnd: () => void): void {
    const socket = new WebSocket(address);
    this.webSocket = socket;
    let ended = false;
    const end = () => {
      if (this.webSocket === socket) this.webSocket = null;
      if (ended) return;
      ended = true;
      onEnd();
    };
    socket.onopen = () => {
      console.log('websocket open');
      onOpen();
    };
    socket.onmessage = (event) => {
      console.log('websocket message');
      onMessage(event);
    };
    socket.onclose = () => {
      console.log('websocket close');
      end();
    };
    socket.onerror = () => {
      console.log('websocket error');
      end();
    };
  }

  send(text: string): void {
    this.webSocket?.send(text);
  }

  close(): void {
    this.webSocket?.close();
  }
}

// A message's JSON value; undefined for a message that is not JSON, which the jobs ignore.
export function messageJson(event: MessageEvent): unknown {
  try {
    return JSON.parse(String(event.data));
  } catch {
    return undefined;
  }
}
