// A read-only editor showing one text with syntax colouring.
import { useEffect, useRef, useState } from 'react';
import { loadEditor, type EditorModule } from './loadEditor';

type Editor = ReturnType<EditorModule['monaco']['editor']['create']>;

export function ContentEditor({ text, language }: { text: string | null; language: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [editor, setEditor] = useState<Editor | null>(null);

  useEffect(() => {
    let alive = true;
    let created: Editor | null = null;
    loadEditor().then(({ monaco, COMMON_OPTIONS, themeNow }) => {
      if (!alive || !box.current) return;
      created = monaco.editor.create(box.current, { ...COMMON_OPTIONS, theme: themeNow(), language });
      setEditor(created);
    });
    return () => {
      alive = false;
      created?.dispose();
    };
    // The language is fixed for the life of the view (it comes from the document's name).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (editor && text !== null) editor.setValue(text);
  }, [editor, text]);

  return <div ref={box} className="editor-container" />;
}
