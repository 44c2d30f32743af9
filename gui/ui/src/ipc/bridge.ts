// The wire to the desktop shell. The shell registers the script message handler
// "tarnwick" (with reply) before the page loads; its presence is the host test.
//
// Call: postMessage({cmd, args}) answers {"ok": value} or {"err": error value}, as an
// object or as its JSON text; a rejected promise carries the shell's own error text.
// Events: the shell runs window.__tarnwickEvent(name, payload).

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

type EventHandler = (payload: unknown) => void;

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __tarnwickEvent?: (name: string, payload: unknown) => void;
  }
}

function findHandler(): MessageHandler | undefined {
  if (typeof window === 'undefined') return undefined;
  const h = window.webkit?.messageHandlers?.tarnwick;
  return h && typeof h.postMessage === 'function' ? h : undefined;
}

const handler = findHandler();
const eventHandlers = new Map<string, Set<EventHandler>>();

if (handler) {
  window.__tarnwickEvent = (name, payload) => {
    for (const h of [...(eventHandlers.get(name) ?? [])]) h(payload);
  };
}

/** Whether the page runs inside the desktop shell; fixed for the run. */
export const inHost = handler !== undefined;

/** Thrown when the shell answers with an error value; `value` is what it sent. */
export class HostError {
  constructor(readonly value: unknown) {}
}

export async function hostInvoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  if (!handler) throw new Error('no host');
  let reply: unknown;
  try {
    reply = await handler.postMessage({ cmd, args });
  } catch (e) {
    throw new HostError(e instanceof Error ? e.message : e);
  }
  if (typeof reply === 'string') {
    try {
      reply = JSON.parse(reply);
    } catch {
      throw new HostError(reply);
    }
  }
  if (reply !== null && typeof reply === 'object') {
    if ('err' in reply) throw new HostError((reply as { err: unknown }).err);
    if ('ok' in reply) return (reply as { ok: unknown }).ok;
  }
  throw new HostError(`malformed reply to ${cmd}`);
}

export function hostListen(name: string, h: EventHandler): () => void {
  let set = eventHandlers.get(name);
  if (!set) eventHandlers.set(name, (set = new Set()));
  set.add(h);
  return () => {
    set.delete(h);
  };
}
