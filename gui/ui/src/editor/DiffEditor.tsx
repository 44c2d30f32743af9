// A read-only comparison of a base text (left) and a changed text (right), side by side
// or inline. New texts get a new pair of models; switching the layout keeps them.
import { useEffect, useRef, useState } from 'react';
import { loadEditor, type EditorModule } from './loadEditor';

type Monaco = EditorModule['monaco'];
type DiffEditorT = ReturnType<Monaco['editor']['createDiffEditor']>;

export function DiffEditor(props: { base: string; changed: string; split: boolean; language: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [ed, setEd] = useState<{ editor: DiffEditorT; monaco: Monaco } | null>(null);

  useEffect(() => {
    let alive = true;
    let editor: DiffEditorT | null = null;
    loadEditor().then(({ monaco, COMMON_OPTIONS, themeNow }) => {
      if (!alive || !box.current) return;
      editor = monaco.editor.createDiffEditor(box.current, {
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
        const model = editor.getModel();
        editor.setModel(null);
        model?.original.dispose();
        model?.modified.dispose();
        editor.dispose();
      }
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!ed) return;
    const { editor, monaco } = ed;
    const before = editor.getModel();
    editor.setModel({
      original: monaco.editor.createModel(props.base, props.language),
      modified: monaco.editor.createModel(props.changed, props.language),
    });
    before?.original.dispose();
    before?.modified.dispose();
  }, [ed, props.base, props.changed, props.language]);

  useEffect(() => {
    ed?.editor.updateOptions({ renderSideBySide: props.split });
  }, [ed, props.split]);

  return <div ref={box} className="editor-container diff-editor" />;
}
