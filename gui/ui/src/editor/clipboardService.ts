// The editors' clipboard. The component's own one, in a WebKit page, answers every click
// and key press anywhere in the page by starting a clipboard write that waits for a text,
// and cancels the previous one: each click then logs a refused write and leaves a
// "Canceled" rejection that nobody handles. The editors here are read-only, so copying
// their selection is all the clipboard is for; this one writes only when asked to.

/** The component's name of the clipboard service, under which an override is given. */
export const CLIPBOARD_SERVICE_ID = 'clipboardService';

/** A clipboard service for the component: the system clipboard for plain text, the rest in memory. */
export function createClipboardService() {
  // Texts written with a type, and the search text, live in memory as the component expects.
  const typed = new Map<string, string>();
  let findText = '';
  return {
    _serviceBrand: undefined,
    async writeText(text: string, type?: string): Promise<void> {
      if (type) {
        typed.set(type, text);
        return;
      }
      // A refused write leaves the clipboard as it was; the text is still on screen.
      await navigator.clipboard?.writeText(text).catch(() => undefined);
    },
    async readText(type?: string): Promise<string> {
      if (type) return typed.get(type) ?? '';
      return (await navigator.clipboard?.readText().catch(() => '')) ?? '';
    },
    async readFindText(): Promise<string> {
      return findText;
    },
    async writeFindText(text: string): Promise<void> {
      findText = text;
    },
    async readResources(): Promise<never[]> {
      return [];
    },
    async hasResources(): Promise<boolean> {
      return false;
    },
    clearInternalState(): void {},
    triggerPaste(): undefined {
      return undefined;
    },
  };
}
