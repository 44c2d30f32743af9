// A read-only comparison of a base text (left) and a changed text (right), side by side
// or inline. New texts get a new pair of models; switching the layout keeps them. Without
// texts yet, the editor is made ready for them.
import { useEffect, useRef, useState } from 'react';
import { loadEditor, type EditorModule } from './loadEditor';

type DiffEditorT = ReturnType<EditorModule['createDiffView']>;

type Pair = ReturnType<EditorModule['startPair']>;

export function DiffEditor(props: { texts: readonly [string, string] | null; split: boolean; language: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [ed, setEd] = useState<{ editor: DiffEditorT; m: EditorModule } | null>(null);
  // The pair the editor shows, and a newer one waiting to replace it.
  const shown = useRef<Pair | null>(null);
  const pending = useRef<Pair | null>(null);

  useEffect(() => {
    let alive = true;
    let editor: DiffEditorT | null = null;
    loadEditor().then((m) => {
      if (!alive || !box.current) return;
      editor = m.createDiffView(box.current, {
        ...m.COMMON_OPTIONS,
        theme: m.themeNow(),
        originalEditable: false,
        renderSideBySide: props.split,
        useInlineViewWhenSpaceIsLimited: false,
        enableSplitViewResizing: false,
        diffWordWrap: 'on',
        scrollbar: { vertical: 'visible', verticalScrollbarSize: 8, horizontalScrollbarSize: 8 },
      });
      setEd({ editor, m });
    });
    return () => {
      alive = false;
      if (editor) {
        // Detach before disposing: the editor objects to texts disposed under it.
        editor.setModel(null);
        pending.current?.dispose();
        shown.current?.dispose();
        pending.current = shown.current = null;
        editor.dispose();
      }
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const [base, changed] = props.texts ?? [null, null];
  useEffect(() => {
    if (!ed || base === null || changed === null) return;
    // A newer pair replaces one still waiting; the shown one goes once the new one is in.
    pending.current?.dispose();
    const next = ed.m.startPair(ed.editor, [base, changed], props.language, () => {
      shown.current?.dispose();
      shown.current = next;
      pending.current = null;
    });
    pending.current = next;
  }, [ed, base, changed, props.language]);

  useEffect(() => {
    ed?.editor.updateOptions({ renderSideBySide: props.split });
  }, [ed, props.split]);

  return <div ref={box} className="editor-container diff-editor" />;
}
