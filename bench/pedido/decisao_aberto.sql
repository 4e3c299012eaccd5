-- A user who already has an open request (most of real traffic: the widget asks on every
-- page view): the same batch as decisao_novo.sql, refused by the open-request rule.
\set u random(1, 1000)
\startpipeline
SELECT 1 FROM pg_catalog.pg_class t JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace WHERE n.nspname = current_schema() AND t.relname = 'nps_bench' AND t.relkind IN ('r', 'p') AND (SELECT count(*) FROM pg_catalog.pg_attribute a WHERE a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped AND a.attname IN ('usuario_codigo', 'produto_nome', 'ip_real', 'idioma')) = 4 AND (SELECT count(*) FROM pg_catalog.pg_class i WHERE i.relnamespace = t.relnamespace AND i.relname IN ('idx_nps_resp_recente_nps_bench', 'idx_nps_pedido_aberto_nps_bench')) = 2;
SELECT 1 FROM pg_advisory_xact_lock(hashtextextended('nps_bench|2|T1' || 'open-' || :u::text, 0));
SELECT 1 FROM nps_bench WHERE inquilino_codigo='T1' AND usuario_codigo='open-' || :u::text AND status='respondido' AND valida=true AND respondido_em >= now() - interval '45 days' LIMIT 1;
SELECT 1 FROM nps_bench WHERE inquilino_codigo='T1' AND usuario_codigo='open-' || :u::text AND status='pedido' AND pedido_criado_em >= now() - interval '10 days' LIMIT 1;
INSERT INTO nps_bench (produto_nome, inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome, usuario_email, usuario_telefone, status, origem, user_agent, ip_real, idioma) SELECT 'bench', 'T1', 'Tenant', 'open-' || :u::text, 'User', 'u@example.com', '', 'pedido', 'widget_iframe', 'wrk', '127.0.0.1', 'pt-BR' WHERE NOT EXISTS (SELECT 1 FROM nps_bench WHERE inquilino_codigo='T1' AND usuario_codigo='open-' || :u::text AND status='respondido' AND valida=true AND respondido_em >= now() - interval '45 days' LIMIT 1) AND NOT EXISTS (SELECT 1 FROM nps_bench WHERE inquilino_codigo='T1' AND usuario_codigo='open-' || :u::text AND status='pedido' AND pedido_criado_em >= now() - interval '10 days' LIMIT 1) RETURNING id;
\endpipeline
