// A read-only comparison of a base text (left) and a changed text (right), side by side
// or inline. New texts get a new pair of models; switching the layout keeps them.
import { useEffect, useRef, useState } from 'react';
import { loadEditor, type EditorModule } from './loadEditor';

type Monaco = EditorModule['monaco'];
type DiffEditorT = ReturnType<Monaco['editor']['createDiffEditor']>;

/**
 * One attached pair of texts with the view model that computes their differences. The
 * view model is ours, not the editor's: the editor would release a replaced one only
 * later, and its computation, still waiting for the worker, would then find its texts
 * gone and fail where nobody listens. Disposing it first cancels that computation.
 */
interface Pair {
  dispose(): void;
}

function attachPair(editor: DiffEditorT, monaco: Monaco, base: string, changed: string, language: string): Pair {
  const original = monaco.editor.createModel(base, language);
  const modified = monaco.editor.createModel(changed, language);
  const vm = editor.createViewModel({ original, modified });
  editor.setModel(vm);
  return {
    dispose() {
      vm.dispose();
      original.dispose();
      modified.dispose();
    },
  };
}

export function DiffEditor(props: { base: string; changed: string; split: boolean; language: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [ed, setEd] = useState<{ editor: DiffEditorT; monaco: Monaco } | null>(null);
  const pair = useRef<Pair | null>(null);

  useEffect(() => {
    let alive = true;
    let editor: DiffEditorT | null = null;
    loadEditor().then(({ monaco, createDiffView, COMMON_OPTIONS, themeNow }) => {
      if (!alive || !box.current) return;
      editor = createDiffView(box.current, {
        ...COMMON_OPTIONS,
        theme: themeNow(),
        originalEditable: false,
        renderSideBySide: props.split,
        useInlineViewWhenSpaceIsLimited: false,
        enableSplitViewResizing: false,
        diffWordWrap: 'on',
        scrollbar: { vertical: 'visible', verticalScrollbarSize: 8, horizontalScrollbarSize: 8 },
      });
      setEd({ editor, monaco });
    });
    return () => {
      alive = false;
      if (editor) {
        // Detach before disposing: the editor objects to texts disposed under it.
        editor.setModel(null);
        pair.current?.dispose();
        pair.current = null;
        editor.dispose();
      }
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!ed) return;
    const before = pair.current;
    pair.current = attachPair(ed.editor, ed.monaco, props.base, props.changed, props.language);
    before?.dispose();
  }, [ed, props.base, props.changed, props.language]);

  useEffect(() => {
    ed?.editor.updateOptions({ renderSideBySide: props.split });
  }, [ed, props.split]);

  return <div ref={box} className="editor-container diff-editor" />;
}
