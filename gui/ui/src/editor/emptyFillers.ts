// The side-by-side comparison lines its two sides up with filler zones. With wrapping on it
// adds one after every wrapped line, also where both sides wrap alike and the filler is
// 0 px tall: one element and one layout entry per line, tens of thousands for a large text,
// which cost more than drawing the comparison and are laid out again on every frame. Such a
// filler shows nothing, so it is left out; every filler with a height stays.
import type * as Monaco from 'monaco-editor/editor/editor.api';

type Zone = Monaco.editor.IViewZone;

/** The class the comparison gives its alignment fillers. */
const FILLER_CLASS = 'diagonal-fill';

/**
 * A filler that takes no room and has no margin part: nothing of it can be seen. The class
 * is compared as a string: asking `classList` for each of tens of thousands costs more.
 */
export function isEmptyFiller(zone: Zone): boolean {
  return (
    zone.heightInPx === 0 &&
    zone.heightInLines === undefined &&
    !zone.marginDomNode &&
    zone.domNode.className === FILLER_CLASS
  );
}

/** The id a left-out zone is given: an empty one, which removing or laying out ignores. */
const SKIPPED = '';

/** Makes `editor` leave out the empty fillers it is asked to add. */
export function skipEmptyFillers(editor: Pick<Monaco.editor.ICodeEditor, 'changeViewZones'>): void {
  const change = editor.changeViewZones.bind(editor);
  editor.changeViewZones = (callback) =>
    change((accessor) =>
      callback({
        addZone: (zone) => (isEmptyFiller(zone) ? SKIPPED : accessor.addZone(zone)),
        removeZone: (id) => {
          if (id !== SKIPPED) accessor.removeZone(id);
        },
        layoutZone: (id) => {
          if (id !== SKIPPED) accessor.layoutZone(id);
        },
      }),
    );
}
