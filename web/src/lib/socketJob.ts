// SPDX-License-Identifier: Apache-2.0
// One WebSocket job of the page, as the scan, the refresh and the batch commands run it: open,
// send the one request, hand over each message as JSON until the backend closes. A connection
// error and the close that follows it end the job once.

export interface SocketJobEvents {
  // The connection is open; the request goes out right after.
  onOpen?: () => void;
  // A message's JSON value; undefined for a message that is not JSON, which the jobs ignore.
  onMessage: (reply: unknown) => void;
  onEnd: () => void;
}

export interface SocketJob {
  // Closes the connection; the end follows as for any close.
  stop: () => void;
}

// A job that takes controls after its request.
export interface ControlledSocketJob extends SocketJob {
  // Sends a further message as JSON; dropped unless the connection is open.
  send: (message: unknown) => void;
}

// "ws://" + the host and port of the page's own address + the path.
export function socketAddress(path: string): string {
  return `ws://${window.location.host}${path}`;
}

function messageJson(event: MessageEvent): unknown {
  try {
    return JSON.parse(String(event.data));
  } catch {
    return undefined;
  }
}

// `request` is sent as JSON once the connection is open.
export function startSocketJob(path: string, request: unknown, events: SocketJobEvents): ControlledSocketJob {
  const socket = new WebSocket(socketAddress(path));
  let ended = false;
  let open = false;
  const end = () => {
    if (ended) return;
    ended = true;
    events.onEnd();
  };
  socket.onopen = () => {
    open = true;
    console.log('websocket open');
    events.onOpen?.();
    socket.send(JSON.stringify(request));
  };
  socket.onmessage = (event) => {
    console.log('websocket message');
    events.onMessage(messageJson(event));
  };
  socket.onclose = () => {
    console.log('websocket close');
    end();
  };
  socket.onerror = () => {
    console.log('websocket error');
    end();
  };
  return {
    stop: () => socket.close(),
    send: (message) => {
      if (open && !ended) socket.send(JSON.stringify(message));
    },
  };
}
