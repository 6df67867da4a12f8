CREATE TABLE public.x (
    id integer NOT NULL,
    "order" integer NOT NULL,
    "Mixed Case" character varying(10) DEFAULT 'a''b'::character varying UNIQUE,
    stamp timestamp without time zone DEFAULT '2001-02-03 04:05:06'::timestamp without time zone
);

ALTER TABLE ONLY public.x
    ADD CONSTRAINT x_order_key UNIQUE ("order");
CREATE INDEX x_both_idx ON public.x USING btree ("order", "Mixed Case");
