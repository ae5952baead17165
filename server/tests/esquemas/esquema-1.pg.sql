-- Schema version 1 of zuldar-server on PostgreSQL (pg_dump --no-owner --inserts of a new database).
-- Kept as it is: the upgrade tests load it, fill it and upgrade it.
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'zuldar_lector') THEN CREATE ROLE zuldar_lector NOLOGIN; END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'zuldar_escritor') THEN CREATE ROLE zuldar_escritor NOLOGIN; END IF;
END $$;
--
-- PostgreSQL database dump
--


-- Dumped from database version 15.18 (Debian 15.18-0+deb12u1)
-- Dumped by pg_dump version 15.18 (Debian 15.18-0+deb12u1)

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

--
-- Name: zuldar_empresas(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.zuldar_empresas() RETURNS integer[]
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public'
    AS $$ SELECT empresas FROM zuldar_contexto WHERE pid = pg_backend_pid() $$;


SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: gn_adjun; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_adjun (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_empr smallint NOT NULL,
    adj_guid character varying(36) NOT NULL,
    rmt_adju integer NOT NULL,
    nom_arch character varying(150),
    arc_adju bytea
);


--
-- Name: gn_anive; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_anive (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_empr smallint NOT NULL,
    cod_arbo smallint NOT NULL,
    ide_arbo character(2) NOT NULL,
    rmt_aniv integer NOT NULL,
    rmt_ante integer,
    num_nive smallint,
    cod_nive smallint,
    ide_nive integer
);


--
-- Name: gn_arbol; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_arbol (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_empr smallint NOT NULL,
    cod_arbo smallint NOT NULL,
    ide_arbo character(2) NOT NULL,
    nom_arbo character(40),
    can_nive smallint,
    cap_fija character(1)
);


--
-- Name: gn_cormt; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_cormt (
    cod_empr smallint NOT NULL,
    nom_tabl character varying(30) NOT NULL,
    rmt_maxi integer
);


--
-- Name: gn_cword; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_cword (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    for_cwor character(20) NOT NULL,
    rmt_cwor integer NOT NULL,
    nom_cwor character(50),
    rut_plan character(150),
    rut_data character(150),
    cam_gene character(255)
);


--
-- Name: gn_ddigi; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_ddigi (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_prog character(8) NOT NULL,
    cod_vari character varying(20) NOT NULL,
    nom_vari character varying(60),
    val_vari character varying(1)
);


--
-- Name: gn_derus; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_derus (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_usua character varying(8) NOT NULL,
    cod_empr smallint NOT NULL,
    cod_prog character varying(8) NOT NULL,
    tip_usua character varying(1) NOT NULL,
    per_usua character varying(9)
);


--
-- Name: gn_dgraf; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_dgraf (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    for_dgra character varying(20) NOT NULL,
    rmt_dgra integer NOT NULL,
    nom_dgra character varying(50),
    def_dgra bytea
);


--
-- Name: gn_divip; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_divip (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_pais smallint NOT NULL,
    cod_dpto smallint NOT NULL,
    cod_mpio smallint NOT NULL,
    cod_loca smallint NOT NULL,
    nom_mpio character varying(30)
);


--
-- Name: gn_dloge; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_dloge (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_empr smallint NOT NULL,
    rmt_logp integer NOT NULL,
    cod_usua character(8) NOT NULL,
    cod_prog character(8) NOT NULL,
    fec_proc timestamp without time zone NOT NULL,
    rmt_erro integer NOT NULL,
    rmt_thrd integer NOT NULL,
    txt_erro text
);


--
-- Name: gn_dloge_rmt_erro_seq; Type: SEQUENCE; Schema: public; Owner: -
--

ALTER TABLE public.gn_dloge ALTER COLUMN rmt_erro ADD GENERATED BY DEFAULT AS IDENTITY (
    SEQUENCE NAME public.gn_dloge_rmt_erro_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);


--
-- Name: gn_dlogf; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_dlogf (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_empr smallint NOT NULL,
    rmt_logp integer NOT NULL,
    cod_usua character(8),
    cod_prog character(8),
    fec_proc timestamp without time zone,
    rmt_flag integer NOT NULL,
    txt_flag text
);


--
-- Name: gn_drepo; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_drepo (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    for_drep character varying(20) NOT NULL,
    rmt_drep integer NOT NULL,
    nom_drep character varying(50),
    rut_drep character varying(150),
    rep_plan bytea
);


--
-- Name: gn_empre; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_empre (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_empr smallint NOT NULL,
    ini_empr character varying(10),
    nom_empr character varying(80),
    bmp_repo bytea,
    nit_empr double precision,
    pai_empr smallint,
    emp_defa character varying(1),
    uni_dade character varying(30),
    uni_dads character varying(30),
    cen_tavo character varying(30),
    ter_mina character varying(20),
    for_ctvo character varying(30)
);


--
-- Name: gn_fallo; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_fallo (
    cla_fall character varying(200) NOT NULL,
    num_fall integer NOT NULL,
    fec_ulti timestamp without time zone
);


--
-- Name: gn_logbo; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_logbo (
    rmt_logb integer NOT NULL,
    log_tipo character varying(1),
    log_usua character varying(8),
    log_fech timestamp without time zone,
    log_tabl character varying(30),
    log_regi text
);


--
-- Name: gn_logbo_rmt_logb_seq; Type: SEQUENCE; Schema: public; Owner: -
--

ALTER TABLE public.gn_logbo ALTER COLUMN rmt_logb ADD GENERATED BY DEFAULT AS IDENTITY (
    SEQUENCE NAME public.gn_logbo_rmt_logb_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);


--
-- Name: gn_logds; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_logds (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    rmt_logd integer NOT NULL,
    cod_empr smallint NOT NULL,
    cod_prog character varying(8),
    nom_tabl character varying(30),
    tip_oper character varying(1),
    cla_regi character varying(200),
    txt_camb text
);


--
-- Name: gn_logds_rmt_logd_seq; Type: SEQUENCE; Schema: public; Owner: -
--

ALTER TABLE public.gn_logds ALTER COLUMN rmt_logd ADD GENERATED BY DEFAULT AS IDENTITY (
    SEQUENCE NAME public.gn_logds_rmt_logd_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);


--
-- Name: gn_logpr; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_logpr (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_empr smallint NOT NULL,
    rmt_logp integer NOT NULL,
    cod_usua character(8) NOT NULL,
    cod_prog character(8) NOT NULL,
    fec_proc timestamp without time zone,
    hor_inic timestamp without time zone,
    hor_fina timestamp without time zone,
    est_proc character varying(1)
);


--
-- Name: gn_nivel; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_nivel (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_empr smallint NOT NULL,
    cod_arbo smallint NOT NULL,
    ide_arbo character(2) NOT NULL,
    num_nive smallint NOT NULL,
    cod_nive smallint NOT NULL,
    ide_nive integer NOT NULL,
    nom_nive character(90)
);


--
-- Name: gn_notas; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_notas (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_empr smallint NOT NULL,
    cod_prog character varying(8) NOT NULL,
    cla_regi character varying(100) NOT NULL,
    rmt_nota integer NOT NULL,
    txt_nota text
);


--
-- Name: gn_paise; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_paise (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_pais smallint NOT NULL,
    nom_pais character varying(40),
    abr_pais character varying(8),
    ind_pais integer,
    cod_mone smallint
);


--
-- Name: gn_parsv; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_parsv (
    nom_para character varying(30) NOT NULL,
    val_para character varying(200)
);


--
-- Name: gn_progr; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_progr (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_prog character(8) NOT NULL,
    nom_prog character varying(80),
    lib_prog character varying(80),
    tab_prin character varying(30),
    rtf_help character varying(150)
);


--
-- Name: gn_rgpro; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_rgpro (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_empr smallint NOT NULL,
    rmt_ipro integer NOT NULL,
    cod_usua character(8) NOT NULL,
    cod_prog character(8) NOT NULL,
    fec_proc timestamp without time zone,
    txt_proc text
);


--
-- Name: gn_sesio; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_sesio (
    has_sesi character varying(64) NOT NULL,
    cod_usua character varying(8) NOT NULL,
    cod_empr smallint,
    cod_prog character varying(8),
    ipe_sesi character varying(64),
    fec_crea timestamp without time zone NOT NULL,
    fec_expi timestamp without time zone NOT NULL,
    fec_ulti timestamp without time zone
);


--
-- Name: gn_usuar; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.gn_usuar (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cod_usua character varying(8) NOT NULL,
    nom_usua character varying(60),
    cla_usua character varying(255) NOT NULL,
    blo_usua character varying(1),
    men_bloq character varying(200),
    cod_empr smallint
);


--
-- Name: nm_ranho; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.nm_ranho (
    act_usua character varying(8) NOT NULL,
    act_hora timestamp without time zone NOT NULL,
    act_esta character varying(1) NOT NULL,
    cas_cont integer,
    adj_guid character varying(36),
    cod_empr smallint NOT NULL,
    cod_rang smallint NOT NULL,
    sec_rang integer NOT NULL,
    nom_aloj character varying(60),
    val_inic double precision,
    fec_inic timestamp without time zone,
    fec_fina timestamp without time zone,
    tip_ciud character varying(1),
    cod_pais smallint,
    cod_dpto smallint,
    cod_mpio smallint,
    cod_loca smallint,
    val_aloj double precision
);


--
-- Name: zuldar_contexto; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.zuldar_contexto (
    pid integer NOT NULL,
    empresas integer[] NOT NULL
);


--
-- Data for Name: gn_adjun; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_anive; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_arbol; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_cormt; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_cword; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_ddigi; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_derus; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_dgraf; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_divip; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_dloge; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_dlogf; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_drepo; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_empre; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_fallo; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_logbo; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_logds; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_logpr; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_nivel; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_notas; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_paise; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_parsv; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.gn_parsv VALUES ('ESQUEMA', '1');


--
-- Data for Name: gn_progr; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_rgpro; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_sesio; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: gn_usuar; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: nm_ranho; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Data for Name: zuldar_contexto; Type: TABLE DATA; Schema: public; Owner: -
--



--
-- Name: gn_dloge_rmt_erro_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.gn_dloge_rmt_erro_seq', 1, false);


--
-- Name: gn_logbo_rmt_logb_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.gn_logbo_rmt_logb_seq', 1, false);


--
-- Name: gn_logds_rmt_logd_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.gn_logds_rmt_logd_seq', 1, false);


--
-- Name: gn_adjun gn_adjun_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_adjun
    ADD CONSTRAINT gn_adjun_pkey PRIMARY KEY (adj_guid, rmt_adju);


--
-- Name: gn_anive gn_anive_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_anive
    ADD CONSTRAINT gn_anive_pkey PRIMARY KEY (cod_empr, rmt_aniv);


--
-- Name: gn_arbol gn_arbol_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_arbol
    ADD CONSTRAINT gn_arbol_pkey PRIMARY KEY (cod_empr, cod_arbo, ide_arbo);


--
-- Name: gn_cormt gn_cormt_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_cormt
    ADD CONSTRAINT gn_cormt_pkey PRIMARY KEY (cod_empr, nom_tabl);


--
-- Name: gn_cword gn_cword_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_cword
    ADD CONSTRAINT gn_cword_pkey PRIMARY KEY (for_cwor, rmt_cwor);


--
-- Name: gn_ddigi gn_ddigi_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_ddigi
    ADD CONSTRAINT gn_ddigi_pkey PRIMARY KEY (cod_prog, cod_vari);


--
-- Name: gn_derus gn_derus_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_derus
    ADD CONSTRAINT gn_derus_pkey PRIMARY KEY (cod_usua, cod_empr, cod_prog);


--
-- Name: gn_dgraf gn_dgraf_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_dgraf
    ADD CONSTRAINT gn_dgraf_pkey PRIMARY KEY (for_dgra, rmt_dgra);


--
-- Name: gn_divip gn_divip_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_divip
    ADD CONSTRAINT gn_divip_pkey PRIMARY KEY (cod_pais, cod_dpto, cod_mpio, cod_loca);


--
-- Name: gn_dloge gn_dloge_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_dloge
    ADD CONSTRAINT gn_dloge_pkey PRIMARY KEY (cod_empr, rmt_logp, cod_usua, cod_prog, rmt_erro, rmt_thrd);


--
-- Name: gn_dlogf gn_dlogf_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_dlogf
    ADD CONSTRAINT gn_dlogf_pkey PRIMARY KEY (cod_empr, rmt_flag);


--
-- Name: gn_drepo gn_drepo_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_drepo
    ADD CONSTRAINT gn_drepo_pkey PRIMARY KEY (for_drep, rmt_drep);


--
-- Name: gn_empre gn_empre_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_empre
    ADD CONSTRAINT gn_empre_pkey PRIMARY KEY (cod_empr);


--
-- Name: gn_fallo gn_fallo_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_fallo
    ADD CONSTRAINT gn_fallo_pkey PRIMARY KEY (cla_fall);


--
-- Name: gn_logbo gn_logbo_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_logbo
    ADD CONSTRAINT gn_logbo_pkey PRIMARY KEY (rmt_logb);


--
-- Name: gn_logds gn_logds_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_logds
    ADD CONSTRAINT gn_logds_pkey PRIMARY KEY (rmt_logd);


--
-- Name: gn_logpr gn_logpr_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_logpr
    ADD CONSTRAINT gn_logpr_pkey PRIMARY KEY (cod_empr, rmt_logp, cod_usua, cod_prog);


--
-- Name: gn_nivel gn_nivel_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_nivel
    ADD CONSTRAINT gn_nivel_pkey PRIMARY KEY (cod_empr, cod_arbo, ide_arbo, num_nive, cod_nive, ide_nive);


--
-- Name: gn_notas gn_notas_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_notas
    ADD CONSTRAINT gn_notas_pkey PRIMARY KEY (cod_empr, cod_prog, cla_regi, rmt_nota);


--
-- Name: gn_paise gn_paise_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_paise
    ADD CONSTRAINT gn_paise_pkey PRIMARY KEY (cod_pais);


--
-- Name: gn_parsv gn_parsv_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_parsv
    ADD CONSTRAINT gn_parsv_pkey PRIMARY KEY (nom_para);


--
-- Name: gn_progr gn_progr_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_progr
    ADD CONSTRAINT gn_progr_pkey PRIMARY KEY (cod_prog);


--
-- Name: gn_rgpro gn_rgpro_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_rgpro
    ADD CONSTRAINT gn_rgpro_pkey PRIMARY KEY (cod_empr, rmt_ipro, cod_usua, cod_prog);


--
-- Name: gn_sesio gn_sesio_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_sesio
    ADD CONSTRAINT gn_sesio_pkey PRIMARY KEY (has_sesi);


--
-- Name: gn_usuar gn_usuar_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.gn_usuar
    ADD CONSTRAINT gn_usuar_pkey PRIMARY KEY (cod_usua);


--
-- Name: nm_ranho nm_ranho_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.nm_ranho
    ADD CONSTRAINT nm_ranho_pkey PRIMARY KEY (cod_empr, cod_rang, sec_rang);


--
-- Name: zuldar_contexto zuldar_contexto_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.zuldar_contexto
    ADD CONSTRAINT zuldar_contexto_pkey PRIMARY KEY (pid);


--
-- Name: gn_sesio_expi; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX gn_sesio_expi ON public.gn_sesio USING btree (fec_expi);


--
-- Name: gn_adjun; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_adjun ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_anive; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_anive ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_arbol; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_arbol ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_cormt; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_cormt ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_dloge; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_dloge ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_dlogf; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_dlogf ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_empre; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_empre ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_logds; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_logds ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_logpr; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_logpr ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_nivel; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_nivel ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_notas; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_notas ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_rgpro; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.gn_rgpro ENABLE ROW LEVEL SECURITY;

--
-- Name: nm_ranho; Type: ROW SECURITY; Schema: public; Owner: -
--

ALTER TABLE public.nm_ranho ENABLE ROW LEVEL SECURITY;

--
-- Name: gn_dloge zuldar_borrado; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_borrado ON public.gn_dloge FOR DELETE TO zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_logpr zuldar_borrado; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_borrado ON public.gn_logpr FOR DELETE TO zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_rgpro zuldar_borrado; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_borrado ON public.gn_rgpro FOR DELETE TO zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: nm_ranho zuldar_borrado; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_borrado ON public.nm_ranho FOR DELETE TO zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_dloge zuldar_cambio; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_cambio ON public.gn_dloge FOR UPDATE TO zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest))) WITH CHECK ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_logpr zuldar_cambio; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_cambio ON public.gn_logpr FOR UPDATE TO zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest))) WITH CHECK ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_rgpro zuldar_cambio; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_cambio ON public.gn_rgpro FOR UPDATE TO zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest))) WITH CHECK ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: nm_ranho zuldar_cambio; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_cambio ON public.nm_ranho FOR UPDATE TO zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest))) WITH CHECK ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_adjun zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_adjun FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_anive zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_anive FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_arbol zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_arbol FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_cormt zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_cormt FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_dloge zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_dloge FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_dlogf zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_dlogf FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_empre zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_empre FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_logds zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_logds FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_logpr zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_logpr FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_nivel zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_nivel FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_notas zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_notas FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: gn_rgpro zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.gn_rgpro FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: nm_ranho zuldar_lectura; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY zuldar_lectura ON public.nm_ranho FOR SELECT TO zuldar_lector, zuldar_escritor USING ((cod_empr IN ( SELECT unnest(public.zuldar_empresas()) AS unnest)));


--
-- Name: SCHEMA public; Type: ACL; Schema: -; Owner: -
--

GRANT USAGE ON SCHEMA public TO zuldar_lector;
GRANT USAGE ON SCHEMA public TO zuldar_escritor;


--
-- Name: FUNCTION set_config(text, text, boolean); Type: ACL; Schema: pg_catalog; Owner: -
--

REVOKE ALL ON FUNCTION pg_catalog.set_config(text, text, boolean) FROM PUBLIC;


--
-- Name: FUNCTION zuldar_empresas(); Type: ACL; Schema: public; Owner: -
--

REVOKE ALL ON FUNCTION public.zuldar_empresas() FROM PUBLIC;
GRANT ALL ON FUNCTION public.zuldar_empresas() TO zuldar_lector;
GRANT ALL ON FUNCTION public.zuldar_empresas() TO zuldar_escritor;


--
-- Name: TABLE gn_adjun; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_adjun TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_adjun TO zuldar_escritor;


--
-- Name: TABLE gn_anive; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_anive TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_anive TO zuldar_escritor;


--
-- Name: TABLE gn_arbol; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_arbol TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_arbol TO zuldar_escritor;


--
-- Name: TABLE gn_cormt; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_cormt TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_cormt TO zuldar_escritor;


--
-- Name: TABLE gn_cword; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_cword TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_cword TO zuldar_escritor;


--
-- Name: TABLE gn_ddigi; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_ddigi TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_ddigi TO zuldar_escritor;


--
-- Name: TABLE gn_dgraf; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_dgraf TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_dgraf TO zuldar_escritor;


--
-- Name: TABLE gn_divip; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_divip TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_divip TO zuldar_escritor;


--
-- Name: TABLE gn_dloge; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_dloge TO zuldar_lector;
GRANT SELECT,DELETE ON TABLE public.gn_dloge TO zuldar_escritor;


--
-- Name: TABLE gn_dlogf; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_dlogf TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_dlogf TO zuldar_escritor;


--
-- Name: TABLE gn_drepo; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_drepo TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_drepo TO zuldar_escritor;


--
-- Name: TABLE gn_empre; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_empre TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_empre TO zuldar_escritor;


--
-- Name: TABLE gn_logbo; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_logbo TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_logbo TO zuldar_escritor;


--
-- Name: TABLE gn_logds; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_logds TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_logds TO zuldar_escritor;


--
-- Name: TABLE gn_logpr; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_logpr TO zuldar_lector;
GRANT SELECT,DELETE ON TABLE public.gn_logpr TO zuldar_escritor;


--
-- Name: TABLE gn_nivel; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_nivel TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_nivel TO zuldar_escritor;


--
-- Name: TABLE gn_notas; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_notas TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_notas TO zuldar_escritor;


--
-- Name: TABLE gn_paise; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_paise TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_paise TO zuldar_escritor;


--
-- Name: TABLE gn_progr; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_progr TO zuldar_lector;
GRANT SELECT ON TABLE public.gn_progr TO zuldar_escritor;


--
-- Name: TABLE gn_rgpro; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.gn_rgpro TO zuldar_lector;
GRANT SELECT,DELETE ON TABLE public.gn_rgpro TO zuldar_escritor;


--
-- Name: TABLE nm_ranho; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.nm_ranho TO zuldar_lector;
GRANT SELECT,DELETE,UPDATE ON TABLE public.nm_ranho TO zuldar_escritor;


--
-- PostgreSQL database dump complete
--


